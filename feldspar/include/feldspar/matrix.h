// Fixed-size square float matrices (3x3 and 4x4) and the projection builders.
// Column-major storage acting on column vectors: in A * B applied to a vector,
// B acts first, and the in-place builders multiply on the right. Run-time-sized
// matrices are in dense_matrix.h.
#pragma once

#include <cmath>
#include <type_traits>

#include "feldspar/vector.h"

namespace feldspar
{

// Everything written once over the size. The derived type adds no data, so
// the layout is exactly n_size * n_size elements, column after column.
template <class T, int n_size, class Derived>
struct MatrixBase
{
	static constexpr int n_column_num = n_size;
	static constexpr int n_row_num = n_size;

	T m_p_column[n_column_num][n_row_num]; // m_p_column[c][r] is row r, column c

	// Column n_column as n_row_num contiguous elements, so m[c][r] is row r, column c.
	T *operator[](unsigned int n_column)
	{
		if constexpr (detail::b_checked)
			detail::Check(n_column < n_column_num, "n_column < n_column_num", __LINE__, __FILE__);
		return m_p_column[n_column];
	}

	const T *operator[](unsigned int n_column) const
	{
		if constexpr (detail::b_checked)
			detail::Check(n_column < n_column_num, "n_column < n_column_num", __LINE__, __FILE__);
		return m_p_column[n_column];
	}

	void Identity()
	{
		for (int c = 0; c < n_column_num; ++c)
			for (int r = 0; r < n_row_num; ++r)
				m_p_column[c][r] = (r == c) ? T(1) : T(0);
	}

	void SetZero()
	{
		for (int c = 0; c < n_column_num; ++c)
			for (int r = 0; r < n_row_num; ++r)
				m_p_column[c][r] = 0;
	}

	// this = r_t_mat1 * r_t_mat2; neither operand may be this matrix. Each
	// element starts with the k = 0 term and adds the later ones in order.
	void ProductOf(const Derived &r_t_mat1, const Derived &r_t_mat2)
	{
		// The report quotes these conditions as written: keep the formatter off them.
		// clang-format off
		if constexpr (detail::b_checked)
			detail::Check((Derived*)this != &r_t_mat1, "(Derived*)this != &r_t_mat1", __LINE__, __FILE__);
		if constexpr (detail::b_checked)
			detail::Check((Derived*)this != &r_t_mat2, "(Derived*)this != &r_t_mat2", __LINE__, __FILE__);
		// clang-format on
		if constexpr (detail::b_checked)
			detail::Check(n_column_num == n_row_num, "n_column_num == n_row_num", __LINE__,
			              __FILE__);
		for (int i = 0; i < n_column_num; ++i)
		{
			for (int j = 0; j < n_row_num; ++j)
			{
				T f_sum = r_t_mat1.m_p_column[0][j] * r_t_mat2.m_p_column[i][0];
				for (int k = 1; k < n_size; ++k)
					f_sum += r_t_mat1.m_p_column[k][j] * r_t_mat2.m_p_column[i][k];
				m_p_column[i][j] = f_sum;
			}
		}
	}

	Derived operator*(const Derived &r_t_other) const
	{
		Derived t_result;
		t_result.ProductOf(r_Self(), r_t_other);
		return t_result;
	}

	Derived operator-(const Derived &r_t_other) const
	{
		Derived t_result;
		for (int c = 0; c < n_column_num; ++c)
			for (int r = 0; r < n_row_num; ++r)
				t_result.m_p_column[c][r] = m_p_column[c][r] - r_t_other.m_p_column[c][r];
		return t_result;
	}

	Derived operator*(T f_factor) const
	{
		Derived t_result;
		for (int c = 0; c < n_column_num; ++c)
			for (int r = 0; r < n_row_num; ++r)
				t_result.m_p_column[c][r] = m_p_column[c][r] * f_factor;
		return t_result;
	}

	// Every element times the reciprocal, formed once.
	Derived operator/(T f_divisor) const { return *this * (T(1) / f_divisor); }

	Derived t_Transpose() const
	{
		Derived t_result;
		for (int c = 0; c < n_column_num; ++c)
			for (int r = 0; r < n_row_num; ++r)
				t_result.m_p_column[c][r] = m_p_column[r][c];
		return t_result;
	}

	// Sum of the squares of all elements, in storage order.
	T f_Norm2() const
	{
		T f_sum = 0;
		for (int c = 0; c < n_column_num; ++c)
			for (int r = 0; r < n_row_num; ++r)
				f_sum += m_p_column[c][r] * m_p_column[c][r];
		return f_sum;
	}

	// Frobenius norm.
	T f_Norm() const { return std::sqrt(f_Norm2()); }

protected:
	const Derived &r_Self() const { return static_cast<const Derived &>(*this); }
};

struct Matrix3f : MatrixBase<float, 3, Matrix3f>
{
	float f_Determinant() const
	{
		const auto &m = m_p_column; // m[c][r]
		return m[0][0] * m[1][1] * m[2][2] + m[1][0] * m[2][1] * m[0][2] +
		       m[2][0] * m[0][1] * m[1][2] - m[2][0] * m[1][1] * m[0][2] -
		       m[1][0] * m[0][1] * m[2][2] - m[0][0] * m[2][1] * m[1][2];
	}
};

struct Matrix4f : MatrixBase<float, 4, Matrix4f>
{
	// Identity with column 3 = (v, 1).
	void Translation(const Vector3<float> &r_v_offset)
	{
		Identity();
		m_p_column[3][0] = r_v_offset.x;
		m_p_column[3][1] = r_v_offset.y;
		m_p_column[3][2] = r_v_offset.z;
	}

	// Angles in radians.
	void RotationX(float f_angle)
	{
		const float f_sin = std::sin(f_angle), f_cos = std::cos(f_angle);
		Identity();
		m_p_column[1][1] = f_cos;
		m_p_column[1][2] = f_sin;
		m_p_column[2][1] = -f_sin;
		m_p_column[2][2] = f_cos;
	}

	void RotationY(float f_angle)
	{
		const float f_sin = std::sin(f_angle), f_cos = std::cos(f_angle);
		Identity();
		m_p_column[0][0] = f_cos;
		m_p_column[0][2] = -f_sin;
		m_p_column[2][0] = f_sin;
		m_p_column[2][2] = f_cos;
	}

	// Right-handed rotation by f_angle about r_v_axis; unit length assumed, not enforced.
	void Rotation(float f_angle, const Vector3<float> &r_v_axis)
	{
		const float f_sin = std::sin(f_angle), f_cos = std::cos(f_angle);
		const Vector3<float> v_u_o_m_cos = r_v_axis * (1 - f_cos);
		Identity();
		for (int k = 0; k < 3; ++k)
		{
			for (int r = 0; r < 3; ++r)
				m_p_column[k][r] = r_v_axis[r] * v_u_o_m_cos[k];
			m_p_column[k][k] += f_cos;
		}
		const Vector3<float> v = r_v_axis * f_sin;
		m_p_column[1][0] -= v.z;
		m_p_column[0][1] += v.z;
		m_p_column[2][0] += v.y;
		m_p_column[0][2] -= v.y;
		m_p_column[2][1] -= v.x;
		m_p_column[1][2] += v.x;
	}

	// this = this * r_t_other, computed row by row in place; r_t_other must not be this.
	Matrix4f &operator*=(const Matrix4f &r_t_other)
	{
		for (int j = 0; j < 4; ++j)
		{
			const float p_row[4] = {m_p_column[0][j], m_p_column[1][j], m_p_column[2][j],
			                        m_p_column[3][j]};
			for (int i = 0; i < 4; ++i)
			{
				float f_sum = p_row[0] * r_t_other.m_p_column[i][0];
				for (int k = 1; k < 4; ++k)
					f_sum += p_row[k] * r_t_other.m_p_column[i][k];
				m_p_column[i][j] = f_sum;
			}
		}
		return *this;
	}

	void Translate(const Vector3<float> &r_v_offset)
	{
		Matrix4f t_step;
		t_step.Translation(r_v_offset);
		*this *= t_step;
	}

	void RotateX(float f_angle)
	{
		Matrix4f t_step;
		t_step.RotationX(f_angle);
		*this *= t_step;
	}

	void RotateY(float f_angle)
	{
		Matrix4f t_step;
		t_step.RotationY(f_angle);
		*this *= t_step;
	}

	using MatrixBase::operator*;

	Vector4<float> operator*(const Vector4<float> &r_v) const
	{
		Vector4<float> v_result;
		for (int r = 0; r < 4; ++r)
		{
			float f_sum = m_p_column[0][r] * r_v.x;
			for (int k = 1; k < 4; ++k)
				f_sum += m_p_column[k][r] * r_v[k];
			v_result[r] = f_sum;
		}
		return v_result;
	}

	// Upper-left 3x3 block times the direction; column 3 and row 3 are ignored.
	Vector3<float> v_Transform_Dir(const Vector3<float> &r_v) const
	{
		const auto &m = m_p_column;
		return Vector3<float>(m[0][0] * r_v.x + m[1][0] * r_v.y + m[2][0] * r_v.z,
		                      m[0][1] * r_v.x + m[1][1] * r_v.y + m[2][1] * r_v.z,
		                      m[0][2] * r_v.x + m[1][2] * r_v.y + m[2][2] * r_v.z);
	}

	// Rows 0 to 2 of M * (p, 1); no division by the fourth coordinate.
	Vector3<float> v_Transform_Pos(const Vector3<float> &r_v) const
	{
		const auto &m = m_p_column;
		return Vector3<float>(m[0][0] * r_v.x + m[1][0] * r_v.y + m[2][0] * r_v.z + m[3][0],
		                      m[0][1] * r_v.x + m[1][1] * r_v.y + m[2][1] * r_v.z + m[3][1],
		                      m[0][2] * r_v.x + m[1][2] * r_v.y + m[2][2] * r_v.z + m[3][2]);
	}

	Vector3<float> v_Offset() const
	{
		return Vector3<float>(m_p_column[3][0], m_p_column[3][1], m_p_column[3][2]);
	}

	// Replaces the upper-left 3x3 block; row 3 and column 3 keep their values.
	void Set3x3(const Matrix3f &r_t_block)
	{
		for (int c = 0; c < 3; ++c)
			for (int r = 0; r < 3; ++r)
				m_p_column[c][r] = r_t_block.m_p_column[c][r];
	}
};

// Matrix4f goes to glLoadMatrixf as it is.
static_assert(sizeof(Matrix4f) == 16 * sizeof(float), "Matrix4f must be 16 packed floats");
static_assert(sizeof(Matrix3f) == 9 * sizeof(float), "Matrix3f must be 9 packed floats");
static_assert(std::is_trivially_copyable_v<Matrix4f> && std::is_standard_layout_v<Matrix4f>);
static_assert(std::is_trivially_copyable_v<Matrix3f> && std::is_standard_layout_v<Matrix3f>);

// Overwrites r_t_matrix with the perspective frustum matrix.
inline void Frustum(Matrix4f &r_t_matrix, float f_left, float f_right, float f_bottom, float f_top,
                    float f_near, float f_far)
{
	r_t_matrix.SetZero();
	auto &m = r_t_matrix.m_p_column;
	m[0][0] = 2 * f_near / (f_right - f_left);
	m[2][0] = (f_right + f_left) / (f_right - f_left);
	m[1][1] = 2 * f_near / (f_top - f_bottom);
	m[2][1] = (f_top + f_bottom) / (f_top - f_bottom);
	m[2][2] = -(f_far + f_near) / (f_far - f_near);
	m[3][2] = f_near * (f_far * -2) / (f_far - f_near);
	m[2][3] = -1;
}

// Vertical field of view in degrees; aspect is width / height.
inline void Perspective(Matrix4f &r_t_matrix, float f_fov_degrees, float f_aspect, float f_near,
                        float f_far)
{
	// The angle in double, the tangent rounded to float before the product.
	const double f_pi = 3.14159265358979323846;
	const float f_top = float(std::tan(f_fov_degrees * f_pi / 180 * .5)) * f_near;
	const float f_right = f_top * f_aspect;
	Frustum(r_t_matrix, -f_right, f_right, -f_top, f_top, f_near, f_far);
}

} // namespace feldspar
