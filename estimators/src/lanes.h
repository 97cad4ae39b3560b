// Arithmetic written once over its number type: double for one value, or a
// vector of the compiler's for several, one a lane. Its operators (+, -, *, /,
// comparisons and selections) round every lane as double rounds, so a text
// over these types gives each lane the bits the double text gives it.
#pragma once

#include <cmath>

#if defined(__GNUC__) || defined(__clang__)
// Inlined into every caller, so that it is compiled for the caller's target.
#define TARNWICK_INLINE inline __attribute__((always_inline))
#else
#define TARNWICK_INLINE inline
#endif

// Functions compiled for AVX2 and AVX-512F beside the build's target.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARNWICK_X86_KERNELS 1
#endif

namespace tarnwick
{

namespace lanes
{

#if defined(__GNUC__) || defined(__clang__)
typedef double Double4 __attribute__((vector_size(32)));
typedef double Double8 __attribute__((vector_size(64)));
#endif

template <class T>
constexpr int n_LaneNum = int(sizeof(T) / sizeof(double));

// What a comparison gives: bool for double, lanes of all ones or zeros for a vector.
template <class T>
using MaskOf = decltype(T{} < T{});

template <class T>
TARNWICK_INLINE T t_Constant(double f)
{
	return T{} + f;
}

TARNWICK_INLINE double f_Lane(double f, int)
{
	return f;
}
template <class T>
TARNWICK_INLINE double f_Lane(const T &v, int n_lane)
{
	return v[n_lane];
}
TARNWICK_INLINE void SetLane(double &r_f, int, double f)
{
	r_f = f;
}
template <class T>
TARNWICK_INLINE void SetLane(T &r_v, int n_lane, double f)
{
	r_v[n_lane] = f;
}
TARNWICK_INLINE bool b_Lane(bool b, int)
{
	return b;
}
template <class M>
TARNWICK_INLINE bool b_Lane(const M &m, int n_lane)
{
	return m[n_lane] != 0;
}

TARNWICK_INLINE double t_Select(bool b, double f_true, double f_false)
{
	return b ? f_true : f_false;
}
template <class M, class T>
TARNWICK_INLINE T t_Select(const M &m, const T &v_true, const T &v_false)
{
	return m ? v_true : v_false;
}

TARNWICK_INLINE bool t_Not(bool b)
{
	return !b;
}
template <class M>
TARNWICK_INLINE M t_Not(const M &m)
{
	return ~m;
}

TARNWICK_INLINE bool t_And(bool b1, bool b2)
{
	return b1 && b2;
}
template <class M>
TARNWICK_INLINE M t_And(const M &m1, const M &m2)
{
	return m1 & m2;
}

TARNWICK_INLINE bool b_Any(bool b)
{
	return b;
}
template <class M>
TARNWICK_INLINE bool b_Any(const M &m)
{
	for (int k = 0; k < int(sizeof(M) / sizeof(m[0])); ++k)
		if (m[k])
			return true;
	return false;
}

// As std::max(a, b) and std::fabs, lane by lane.
template <class T>
TARNWICK_INLINE T t_Max(const T &a, const T &b)
{
	return t_Select(a < b, b, a);
}
template <class T>
TARNWICK_INLINE T t_Abs(const T &v)
{
	return t_Select(v < t_Constant<T>(0), -v, v);
}

// The lanes whose value is neither infinite nor NaN.
template <class T>
TARNWICK_INLINE MaskOf<T> t_Finite(const T &v)
{
	return (v - v) == t_Constant<T>(0);
}

// std::sqrt lane by lane, so that every lane rounds as std::sqrt does.
TARNWICK_INLINE double t_Sqrt(double f)
{
	return std::sqrt(f);
}
template <class T>
TARNWICK_INLINE T t_Sqrt(const T &v)
{
	T v_root{};
	for (int k = 0; k < n_LaneNum<T>; ++k)
		v_root[k] = std::sqrt(v[k]);
	return v_root;
}

} // namespace lanes

} // namespace tarnwick
