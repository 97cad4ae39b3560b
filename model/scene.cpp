// The scene operations: random values, a new point set, a new random rigid
// motion and noise. The order of the draws is part of the behaviour: the same
// calls give the same lists on every run.
#include "model/scene.h"

#include <cmath>

#include "feldspar/matrix.h"

namespace
{

constexpr int n_point_num = 100;
constexpr int n_motion_step_num = 10;

// The three draws of a vector go to z first and x last.
template <class CDraw>
Vector3<float> v_RandomVector(RandomGenerator &r_random, CDraw draw)
{
	const float f_z = draw(r_random);
	const float f_y = draw(r_random);
	const float f_x = draw(r_random);
	return Vector3<float>(f_x, f_y, f_z);
}

} // namespace

float f_Rand(RandomGenerator &r_random)
{
	return float(r_random.n_Rand() * (1.0 / 16384) - 1);
}

float f_RandSpread(RandomGenerator &r_random)
{
	const float f_u = f_Rand(r_random);
	const float f_cos = float(std::cos(double(f_u))); // above 0.54 on [-1, 1)
	return f_u / f_cos;
}

void Generate_PointSet(Scene &r_scene, std::FILE *p_out)
{
	PointList &vertex_listA = r_scene.vertex_listA;
	vertex_listA.resize(n_point_num);
	r_scene.vertex_listB.clear();
	for (Vector3<float> &r_v_point : vertex_listA)
		r_v_point = v_RandomVector(r_scene.t_random, f_RandSpread);
	for (Vector3<float> &r_v_point : vertex_listA)
		r_v_point.y += 2; // lifts the set above the ground grid
	Generate_Transform(r_scene, p_out);
}

void Generate_Transform(Scene &r_scene, std::FILE *p_out)
{
	Matrix4f t_transform_chain;
	t_transform_chain.Identity();
	for (int n_step = 0; n_step < n_motion_step_num; ++n_step)
	{
		Vector3<float> v_rotation = v_RandomVector(r_scene.t_random, f_Rand);
		const float f_length = v_rotation.f_Length();
		Matrix4f t_transform;
		if (f_length > 1e-5f)
		{
			v_rotation /= f_length;
			t_transform.Rotation(float(f_length * 6.28), v_rotation); // up to 10.88 radians
		}
		else
			t_transform.Identity(); // the translation draws still follow
		t_transform.Translate(v_RandomVector(r_scene.t_random, f_Rand) * 0.2f);
		t_transform_chain *= t_transform;
	}
	if (p_out)
		std::fprintf(p_out, "scale is %f\n", 1.0); // the motion is always rigid

	const PointList &vertex_listA = r_scene.vertex_listA;
	PointList &vertex_listB = r_scene.vertex_listB;
	vertex_listB.resize(vertex_listA.size());
	for (size_t i = 0, n = vertex_listA.size(); i < n; ++i)
		vertex_listB[i] = t_transform_chain.v_Transform_Pos(vertex_listA[i]);
}

void Add_Noise(Scene &r_scene, float f_amplitude)
{
	PointList &vertex_listA = r_scene.vertex_listA;
	PointList &vertex_listB = r_scene.vertex_listB;
	for (size_t i = 0, n = vertex_listA.size(); i < n; ++i)
	{
		vertex_listA[i] += v_RandomVector(r_scene.t_random, f_RandSpread) * f_amplitude;
		const Vector3<float> v_offset_B =
		    v_RandomVector(r_scene.t_random, f_RandSpread) * f_amplitude;
		if (i < vertex_listB.size()) // equal lengths are the invariant; the draws stay the same
			vertex_listB[i] += v_offset_B;
	}
}
