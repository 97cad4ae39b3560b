// Small fixed-size vectors: plain value types whose generic arithmetic is
// written once over the dimension, with thin three- and four-component forms.
// Nothing here allocates; matrices and quaternions live in their own headers.
#pragma once

#include <cmath>
#include <type_traits>

#include "feldspar/check.h"

namespace feldspar
{

// Arithmetic shared by every dimension. Holds no data: the derived form owns
// the components and exposes them through its subscript, so the layout stays
// exactly n_dim packed elements. Compound operations change and return *this.
template <class T, int n_dim_, class Derived>
struct VectorBase
{
	static constexpr int n_dim = n_dim_;

	// Every component 0.
	static Derived v_Zero()
	{
		Derived v_result;
		for (int i = 0; i < n_dim; ++i)
			v_result[i] = 0;
		return v_result;
	}

	// Accumulated from the first component to the last, every partial sum a T.
	T f_Dot(const Derived &r_v_other) const
	{
		if constexpr (detail::b_checked)
			detail::Check(n_dim > 0, "n_dim > 0", __LINE__, __FILE__);
		const Derived &r_this = r_Self();
		T f_sum = r_this[0] * r_v_other[0];
		for (int i = 1; i < n_dim; ++i)
			f_sum += r_this[i] * r_v_other[i];
		return f_sum;
	}

	T f_Length2() const
	{
		if constexpr (detail::b_checked)
			detail::Check(n_dim > 0, "n_dim > 0", __LINE__, __FILE__);
		const Derived &r_this = r_Self();
		T f_sum = r_this[0] * r_this[0];
		for (int i = 1; i < n_dim; ++i)
			f_sum += r_this[i] * r_this[i];
		return f_sum;
	}

	T f_Length() const { return std::sqrt(f_Length2()); }

	// No test for zero: the caller has established a non-zero length.
	Derived &Normalize() { return r_Self() /= f_Length(); }

	// A vector of length exactly 0 gives the zero vector; tiny lengths divide as usual.
	Derived v_Normalized() const
	{
		const T f_length = f_Length();
		if (f_length == 0)
			return v_Zero();
		return r_Self() / f_length;
	}

	Derived operator+(const Derived &r_v_other) const
	{
		Derived v_result = r_Self();
		return v_result += r_v_other;
	}

	Derived operator-(const Derived &r_v_other) const
	{
		Derived v_result = r_Self();
		return v_result -= r_v_other;
	}

	Derived operator-() const
	{
		Derived v_result;
		for (int i = 0; i < n_dim; ++i)
			v_result[i] = -r_Self()[i];
		return v_result;
	}

	Derived operator*(T f_factor) const
	{
		Derived v_result = r_Self();
		return v_result *= f_factor;
	}

	// A true division per component, not a product with the reciprocal.
	Derived operator/(T f_divisor) const
	{
		Derived v_result = r_Self();
		return v_result /= f_divisor;
	}

	Derived &operator+=(const Derived &r_v_other)
	{
		for (int i = 0; i < n_dim; ++i)
			r_Self()[i] += r_v_other[i];
		return r_Self();
	}

	Derived &operator-=(const Derived &r_v_other)
	{
		for (int i = 0; i < n_dim; ++i)
			r_Self()[i] -= r_v_other[i];
		return r_Self();
	}

	Derived &operator*=(T f_factor)
	{
		for (int i = 0; i < n_dim; ++i)
			r_Self()[i] *= f_factor;
		return r_Self();
	}

	Derived &operator/=(T f_divisor)
	{
		for (int i = 0; i < n_dim; ++i)
			r_Self()[i] /= f_divisor;
		return r_Self();
	}

protected:
	Derived &r_Self() { return static_cast<Derived &>(*this); }
	const Derived &r_Self() const { return static_cast<const Derived &>(*this); }
};

template <class T>
struct Vector3 : VectorBase<T, 3, Vector3<T>>
{
	using VectorBase<T, 3, Vector3<T>>::n_dim;

	T x, y, z;

	Vector3() = default; // components left uninitialised
	Vector3(T f_x, T f_y, T f_z) : x(f_x), y(f_y), z(f_z) {}

	// The switch keeps every access well defined; an out-of-range index is a
	// caller error that only the debug configuration reports.
	T &operator[](unsigned int n_index)
	{
		if constexpr (detail::b_checked)
			detail::Check(n_index < n_dim, "n_index < n_dim", __LINE__, __FILE__);
		switch (n_index)
		{
			case 0:
				return x;
			case 1:
				return y;
			default:
				return z;
		}
	}

	const T &operator[](unsigned int n_index) const
	{
		return const_cast<Vector3 &>(*this)[n_index];
	}

	// this × r_v_other, right-handed.
	Vector3 v_Cross(const Vector3 &r_v_other) const
	{
		return Vector3(y * r_v_other.z - z * r_v_other.y, z * r_v_other.x - x * r_v_other.z,
		               x * r_v_other.y - y * r_v_other.x);
	}
};

template <class T>
struct Vector4 : VectorBase<T, 4, Vector4<T>>
{
	using VectorBase<T, 4, Vector4<T>>::n_dim;

	T x, y, z, w; // w is 1 for a position and 0 for a direction

	Vector4() = default; // components left uninitialised
	Vector4(T f_x, T f_y, T f_z, T f_w) : x(f_x), y(f_y), z(f_z), w(f_w) {}
	Vector4(const Vector3<T> &r_v_xyz, T f_w) : x(r_v_xyz.x), y(r_v_xyz.y), z(r_v_xyz.z), w(f_w) {}

	T &operator[](unsigned int n_index)
	{
		if constexpr (detail::b_checked)
			detail::Check(n_index < n_dim, "n_index < n_dim", __LINE__, __FILE__);
		switch (n_index)
		{
			case 0:
				return x;
			case 1:
				return y;
			case 2:
				return z;
			default:
				return w;
		}
	}

	const T &operator[](unsigned int n_index) const
	{
		return const_cast<Vector4 &>(*this)[n_index];
	}

	// Drops w; does not divide by it.
	Vector3<T> v_xyz() const { return Vector3<T>(x, y, z); }
};

// The point lists are handed around as packed arrays of three floats.
static_assert(sizeof(Vector3<float>) == 3 * sizeof(float),
              "Vector3<float> must be 3 packed floats");
static_assert(sizeof(Vector4<float>) == 4 * sizeof(float),
              "Vector4<float> must be 4 packed floats");
static_assert(std::is_trivially_copyable_v<Vector3<float>> &&
              std::is_standard_layout_v<Vector3<float>>);
static_assert(std::is_trivially_copyable_v<Vector4<float>> &&
              std::is_standard_layout_v<Vector4<float>>);

} // namespace feldspar
