// The rotation quaternion: conversions to and from rotation matrices, the
// shortest-arc rotation between two directions, and spherical interpolation.
// Multiplication, conjugation and inversion are deliberately absent.
#pragma once

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "feldspar/matrix.h"
#include "feldspar/vector.h"

namespace feldspar
{

// Stored as (x, y, z, w): w is the scalar part, last (the 4x4 key matrices of
// the registration put it first instead). Unit length is assumed by the
// rotation operations and not enforced; only t_Slerp renormalises.
struct Quatf : Vector4<float>
{
	Quatf() = default; // components left uninitialised
	Quatf(float f_x, float f_y, float f_z, float f_w) : Vector4<float>(f_x, f_y, f_z, f_w) {}

	// The shortest-arc rotation carrying v_original onto v_align_to, both unit length.
	Quatf(const Vector3<float> &v_original, const Vector3<float> &v_align_to)
	{
		[[maybe_unused]] const float f_epsilon = 0.001f; // only the debug checks read it
		if constexpr (detail::b_checked)
			detail::Check(fabs(v_original.f_Length() - 1) < f_epsilon,
			              "fabs(v_original.f_Length() - 1) < f_epsilon", __LINE__, __FILE__);
		if constexpr (detail::b_checked)
			detail::Check(fabs(v_align_to.f_Length() - 1) < f_epsilon,
			              "fabs(v_align_to.f_Length() - 1) < f_epsilon", __LINE__, __FILE__);
		Vector3<float> v_bisect = v_original + v_align_to;
		const float f_bisect_length = v_bisect.f_Length();
		if (f_bisect_length > 1e-3f)
		{
			// The half-way vector turns the angle between the inputs into its half.
			v_bisect.Normalize();
			w = v_original.f_Dot(v_bisect);
			const Vector3<float> v_axis = v_original.v_Cross(v_bisect);
			x = v_axis.x;
			y = v_axis.y;
			z = v_axis.z;
			return;
		}
		if (f_bisect_length > 1e-5f)
		{
			// Nearly opposite. The part of the short sum along v_original is
			// just the rounding of the two unit lengths, and the half-way rule
			// would take w from it (0.03 off near 1e-5). The cross product drops
			// that part; its length is the sine of the small angle d between
			// v_align_to and -v_original, and the rotation is by pi - d about it.
			const Vector3<float> v_axis = v_original.v_Cross(v_bisect);
			const float f_sin = v_axis.f_Length();
			if (f_sin > 0)
			{
				const float f_half = 0.5f * std::asin(std::min(f_sin, 1.0f));
				w = std::sin(f_half);
				const Vector3<float> v_vector_part = v_axis * (std::cos(f_half) / f_sin);
				x = v_vector_part.x;
				y = v_vector_part.y;
				z = v_vector_part.z;
				return;
			}
		}
		// Opposite directions: any axis perpendicular to v_original will do.
		float f_cos = v_original.f_Dot(v_align_to);
		if (f_cos > 1)
			f_cos = 1;
		if (f_cos < -1)
			f_cos = -1;
		const float f_half = std::acos(f_cos) * 0.5f;
		w = std::cos(f_half);
		const Vector3<float> &o = v_original;
		const Vector3<float> v_axis =
		    (std::fabs(o.y) <= std::fabs(o.x))
		        ? Vector3<float>(-o.z, 0, o.x) / std::sqrt(o.x * o.x + o.z * o.z)
		        : Vector3<float>(0, o.z, -o.y) / std::sqrt(o.y * o.y + o.z * o.z);
		const Vector3<float> v_vector_part = v_axis * std::sin(f_half);
		x = v_vector_part.x;
		y = v_vector_part.y;
		z = v_vector_part.z;
	}

	// The quaternion of a rotation matrix (the upper-left 3x3 block of a 4x4 one);
	// not normalised, and its sign is whatever the chosen branch gives.
	explicit Quatf(const Matrix3f &r_t_rotation) { FromMatrix(r_t_rotation.m_p_column); }
	explicit Quatf(const Matrix4f &r_t_rotation) { FromMatrix(r_t_rotation.m_p_column); }

	Matrix3f t_ToMatrix() const
	{
		Matrix3f t_result;
		WriteMatrix(t_result.m_p_column);
		return t_result;
	}

	// The rotation in the upper-left block, zero translation, row 3 = (0, 0, 0, 1).
	Matrix4f t_ToMatrix4() const
	{
		Matrix4f t_result;
		t_result.Identity();
		WriteMatrix(t_result.m_p_column);
		return t_result;
	}

	// The same rotation with w >= 0.
	Quatf t_Positive() const
	{
		if (w >= 0)
			return *this;
		return -*this;
	}

	Vector3<float> v_Transform(const Vector3<float> &r_v) const
	{
		const Vector3<float> v_u(x, y, z);
		Vector3<float> v_t = v_u.v_Cross(r_v);
		v_t = v_t + v_t;
		return (r_v + v_t * w) + v_u.v_Cross(v_t);
	}

	// The zero quaternion when the length is exactly 0.
	Quatf t_Normalized() const
	{
		const float f_length = f_Length();
		if (f_length == 0)
			return Quatf(0, 0, 0, 0);
		return Quatf(x / f_length, y / f_length, z / f_length, w / f_length);
	}

	// From this (f_t = 0) to r_t_other (f_t = 1); f_t outside [0, 1] extrapolates.
	// No hemisphere correction: a negative cosine takes the longer arc.
	Quatf t_Slerp(float f_t, const Quatf &r_t_other) const
	{
		float f_cos = f_Dot(r_t_other);
		if (!(f_cos > -1))
			f_cos = -1;
		Quatf t_result;
		if (f_cos < 0.99999f)
		{
			const float f_angle = std::acos(f_cos);
			const float f_inv_sin = 1 / std::sin(f_angle);
			t_result = *this * (std::sin((1 - f_t) * f_angle) * f_inv_sin) +
			           r_t_other * (std::sin(f_t * f_angle) * f_inv_sin);
		}
		else
			t_result = *this * (1 - f_t) + r_t_other * f_t; // too close for the sine ratio
		return t_result.t_Normalized();
	}

	// The component-wise arithmetic of Vector4, returning quaternions.
	Quatf operator+(const Quatf &r_t_other) const { return Quatf(*this) += r_t_other; }
	Quatf operator-(const Quatf &r_t_other) const { return Quatf(*this) -= r_t_other; }
	Quatf operator-() const { return Quatf(-x, -y, -z, -w); }
	Quatf operator*(float f_factor) const { return Quatf(*this) *= f_factor; }
	Quatf operator/(float f_divisor) const { return Quatf(*this) /= f_divisor; }

	Quatf &operator+=(const Quatf &r_t_other)
	{
		Vector4<float>::operator+=(r_t_other);
		return *this;
	}

	Quatf &operator-=(const Quatf &r_t_other)
	{
		Vector4<float>::operator-=(r_t_other);
		return *this;
	}

	Quatf &operator*=(float f_factor)
	{
		Vector4<float>::operator*=(f_factor);
		return *this;
	}

	Quatf &operator/=(float f_divisor)
	{
		Vector4<float>::operator/=(f_divisor);
		return *this;
	}

private:
	// m[c][r] is row r, column c of the 3x3 (or larger) block.
	template <class TColumns>
	void FromMatrix(const TColumns &m)
	{
		const float f_trace = m[0][0] + m[1][1] + m[2][2];
		// Strict comparisons: ties fall to the later branches, a NaN trace to the element tests.
		if (f_trace > 0)
		{
			const float f_d = f_trace + 1;
			const float f_h = 0.5f / std::sqrt(f_d);
			w = f_h * f_d;
			x = f_h * (m[1][2] - m[2][1]);
			y = f_h * (m[2][0] - m[0][2]);
			z = f_h * (m[0][1] - m[1][0]);
		}
		else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
		{
			const float f_d = m[0][0] - m[1][1] - m[2][2] + 1;
			const float f_h = 0.5f / std::sqrt(f_d);
			x = f_h * f_d;
			y = f_h * (m[1][0] + m[0][1]);
			z = f_h * (m[2][0] + m[0][2]);
			w = f_h * (m[1][2] - m[2][1]);
		}
		else if (m[1][1] > m[2][2])
		{
			const float f_d = m[1][1] - m[0][0] - m[2][2] + 1;
			const float f_h = 0.5f / std::sqrt(f_d);
			y = f_h * f_d;
			x = f_h * (m[1][0] + m[0][1]);
			z = f_h * (m[2][1] + m[1][2]);
			w = f_h * (m[2][0] - m[0][2]);
		}
		else
		{
			const float f_d = m[2][2] - m[0][0] - m[1][1] + 1;
			const float f_h = 0.5f / std::sqrt(f_d);
			z = f_h * f_d;
			x = f_h * (m[2][0] + m[0][2]);
			y = f_h * (m[2][1] + m[1][2]);
			w = f_h * (m[0][1] - m[1][0]);
		}
	}

	// Writes the rotation into the upper-left 3x3 block, leaving the rest alone.
	template <class TColumns>
	void WriteMatrix(TColumns &m) const
	{
		const float f_x2 = x + x, f_y2 = y + y, f_z2 = z + z;
		const float f_xx = x * f_x2, f_yy = y * f_y2, f_zz = z * f_z2;
		const float f_xy = x * f_y2, f_xz = x * f_z2, f_yz = y * f_z2;
		const float f_xw = w * f_x2, f_yw = w * f_y2, f_zw = w * f_z2;
		m[0][0] = 1 - f_yy - f_zz;
		m[1][1] = 1 - f_xx - f_zz;
		m[2][2] = 1 - f_xx - f_yy;
		m[1][0] = f_xy - f_zw; // (0,1) = 2(xy - wz)
		m[0][1] = f_xy + f_zw;
		m[2][0] = f_xz + f_yw;
		m[0][2] = f_xz - f_yw;
		m[2][1] = f_yz - f_xw;
		m[1][2] = f_yz + f_xw;
	}
};

static_assert(sizeof(Quatf) == 4 * sizeof(float), "Quatf must be 4 packed floats");
static_assert(std::is_trivially_copyable_v<Quatf> && std::is_standard_layout_v<Quatf>);

} // namespace feldspar
