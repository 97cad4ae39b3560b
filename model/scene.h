// The two corresponding point lists and the operations that create and disturb
// them. Baking an estimate into list B belongs to the frame, not here.
#pragma once

#include <cstdio>

#include "tarnwick/point_list.h"
#include "model/random.h"
#include "model/library_names.h"

struct Scene
{
	PointList vertex_listA; // the reference set
	PointList vertex_listB; // the moved copy; entry i pairs with entry i of list A
	RandomGenerator t_random;
};

// One uniform value on the grid k / 16384 - 1, that is -1 to 0.99993896484375.
float f_Rand(RandomGenerator &r_random);

// u / cos(u) for u = f_Rand(): -1.8508 to 1.8505, thinner towards the ends.
float f_RandSpread(RandomGenerator &r_random);

// A new list A of 100 points, then a new transformation (Generate_Transform).
// p_out receives the "scale is" line; nullptr prints nothing.
void Generate_PointSet(Scene &r_scene, std::FILE *p_out);

// A new random rigid motion; list B becomes list A moved by it.
void Generate_Transform(Scene &r_scene, std::FILE *p_out);

// Independent offsets of about +-1.851 * f_amplitude per component on every
// point of both lists.
void Add_Noise(Scene &r_scene, float f_amplitude);
