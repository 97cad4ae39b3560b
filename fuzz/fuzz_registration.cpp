// Fuzz target of the registration step and the frame's blend and bake: the
// bytes are a method, an animation time and pairs of points. A finite input
// (every coordinate below 1e18 in magnitude) must give a finite estimate and
// finite blends, and no bake may store a non-finite point; beyond that, any
// matrix will do as long as nothing crashes or fails a check.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/frame.h"
#include "tarnwick/registration.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

// Sums over the pairs of products of coordinates below 1e18 stay below the
// float range for this many pairs: method 1 adds weights of up to 2.4e37 a
// pair, Coutsias three cross-covariance entries of up to 4e36 each a pair.
constexpr size_t n_max_pair_num = 12;
constexpr float f_finite_bound = 1e18f;

bool b_IsFinite(const Matrix4f &r_t)
{
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			if (!std::isfinite(r_t[c][r]))
				return false;
	return true;
}

bool b_IsFinite(const Vector3<float> &r_v)
{
	return std::isfinite(r_v.x) && std::isfinite(r_v.y) && std::isfinite(r_v.z);
}

void Fail(const char *p_s_what, int n_method)
{
	std::fprintf(stderr, "fuzz_registration: %s (method %d)\n", p_s_what, n_method);
	std::abort();
}

// Method 3's report goes nowhere, but is still written.
std::FILE *p_NullReport()
{
	static std::FILE *const p_file = std::fopen("/dev/null", "w");
	return p_file;
}

} // namespace

// Layout: byte 0 the method (any value; the dispatch maps unknown ones to 1),
// byte 1 the clock in units of 8 ms after the animation start, byte 2 bit 0
// animations on; then per pair six little-endian floats, A[i] then B[i].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t n_size)
{
	if (n_size < 3)
		return 0;
	const int n_method = int(int8_t(p_data[0]));
	const int n_clock_step = p_data[1];
	const bool b_animate = p_data[2] & 1;
	p_data += 3;
	n_size -= 3;
	const size_t n_pair_num = std::min(n_size / (6 * sizeof(float)), n_max_pair_num);

	PointList list_A(n_pair_num), list_B(n_pair_num);
	bool b_finite_input = true;
	for (size_t i = 0; i < n_pair_num; ++i)
	{
		float p_value[6];
		std::memcpy(p_value, p_data + i * sizeof(p_value), sizeof(p_value));
		for (float f_value : p_value)
			b_finite_input = b_finite_input && std::fabs(f_value) < f_finite_bound;
		list_A[i] = Vector3<float>(p_value[0], p_value[1], p_value[2]);
		list_B[i] = Vector3<float>(p_value[3], p_value[4], p_value[5]);
	}

	std::FILE *p_report = (n_method == 3) ? p_NullReport() : nullptr;
	const Estimate t_estimate = t_Register(n_method, list_A, list_B, p_report);
	const bool b_finite_estimate =
	    b_IsFinite(t_estimate.t_transform) && std::isfinite(t_estimate.f_scale);
	if (b_finite_input && !b_finite_estimate)
		Fail("non-finite estimate from finite input", n_method);
	for (float f_alpha : {0.0f, 0.25f, 0.5f, 0.999f, 1.0f})
	{
		const Matrix4f t_blend = t_AnimatedTransform(t_estimate, f_alpha);
		if (b_finite_estimate && !b_IsFinite(t_blend))
			Fail("non-finite blend of a finite estimate", n_method);
	}

	// The bake, through the whole frame as the display callback runs it.
	AppState t_state;
	t_state.n_method = n_method;
	t_state.b_animate = b_animate;
	t_state.b_bake = true;
	t_state.t_scene.vertex_listA = list_A;
	t_state.t_scene.vertex_listB = list_B;
	t_ComputeFrame(t_state, t_state.n_anim_start + 8 * n_clock_step, p_report);
	if (t_state.b_bake)
		Fail("the bake was not carried out", n_method);
	for (size_t i = 0; i < n_pair_num; ++i)
		if (b_IsFinite(list_B[i]) && !b_IsFinite(t_state.t_scene.vertex_listB[i]))
			Fail("a bake stored a non-finite point", n_method);
	return 0;
}
