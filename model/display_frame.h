// The similarity that brings a user's point lists to the size and place of a
// generated scene, and back: the window works in scene units, the user reads
// figures in the units of the files.
#pragma once

#include <vector>

#include "tarnwick/point_list.h"
#include "tarnwick/reference.h"
#include "feldspar/vector.h"
#include "model/library_names.h"

// The spread of a list: the root mean square distance of its points from their
// centroid, in double. This is what the similarity matches, not the largest
// distance, so that one stray point does not shrink all the others.
constexpr double f_generated_extent = 1.3730517; // of the first generated list A

// Where list A's centroid lands: on the y axis above the ground grid, at the
// height to which a generated list A is lifted, so that the camera sees it alike.
constexpr double f_generated_height = 2;

// p_scene = f_scale * (p_user - v_centre) + v_scene_centre. The identity
// (both centres 0, scale 1) stands for a generated scene, whose units are the scene's own.
struct DisplayFrame
{
	Vector3<double> v_centre = Vector3<double>(0, 0, 0);
	double f_scale = 1;
	Vector3<double> v_scene_centre = Vector3<double>(0, 0, 0);
};

// RMS distance from the centroid; 0 for an empty list.
double f_Extent(const std::vector<Vector3<double>> &points);

// List A's centroid to (0, f_generated_height, 0) and its extent to f_generated_extent. A list
// A without extent (one point, or all points alike) is only moved: scale 1.
DisplayFrame t_DisplayFrameOf(const std::vector<Vector3<double>> &points_A);

// Computed in double, then rounded to float as the scene holds points. A point
// far outside list A's spread may round to infinity; the reader's limit is float's.
PointList t_ToScene(const DisplayFrame &r_t_frame, const std::vector<Vector3<double>> &points);

Vector3<double> v_ToUser(const DisplayFrame &r_t_frame, const Vector3<float> &v_scene);

// A motion between scene points, as the same motion between user points: the
// rotation and the scale stay, the translation takes the centre and the scale in.
Motion t_MotionToUser(const DisplayFrame &r_t_frame, const Motion &r_t_scene_motion);
