// Values of the binary formats: loads and stores of either byte order, the
// place of a bad value in a message, and the decoding of x, y and z from runs
// of fixed-size records straight into a point list.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "feldspar/vector.h"
#include "tarnwick/point_file_error.h"
#include "text_fields.h"

namespace tarnwick
{

constexpr bool b_host_little_endian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

template <class T, bool b_swap>
T t_Load(const char *p)
{
	static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
	T t_value;
	if constexpr (!b_swap || sizeof(T) == 1)
		std::memcpy(&t_value, p, sizeof(T));
	else
	{
		using Bits = std::conditional_t<sizeof(T) == 2, uint16_t,
		                                std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>;
		Bits n_bits;
		std::memcpy(&n_bits, p, sizeof(T));
		if constexpr (sizeof(T) == 2)
			n_bits = __builtin_bswap16(n_bits);
		else if constexpr (sizeof(T) == 4)
			n_bits = __builtin_bswap32(n_bits);
		else
			n_bits = __builtin_bswap64(n_bits);
		std::memcpy(&t_value, &n_bits, sizeof(T));
	}
	return t_value;
}

template <class T>
T t_LoadBinary(const char *p, bool b_swap)
{
	return b_swap ? t_Load<T, true>(p) : t_Load<T, false>(p);
}

template <class T>
void StoreBinary(char *p, T t_value, bool b_swap)
{
	char p_byte[sizeof(T)];
	std::memcpy(p_byte, &t_value, sizeof(T));
	if (b_swap)
	{
		for (size_t i = 0; i < sizeof(T) / 2; ++i)
			std::swap(p_byte[i], p_byte[sizeof(T) - 1 - i]);
	}
	std::memcpy(p, p_byte, sizeof(T));
}

[[noreturn]] inline void FailAtByte(const std::string &s_name, uint64_t n_offset,
                                    const std::string &s_problem)
{
	throw PointFileError(s_name, 0, 0, "byte " + std::to_string(n_offset) + ": " + s_problem);
}

// Appends x, y and z, values of type T at p_n_offset within each of n_num
// records n_stride bytes apart, to the list as doubles; false when one of
// them is not a number float holds (then the caller finds it for its message).
// One sweep without branches: the list grows once, the checks are summed.
template <class T, bool b_swap>
bool b_AppendXYZ(const char *p_record, size_t n_num, size_t n_stride, const size_t (&p_n_offset)[3],
                 std::vector<feldspar::Vector3<double>> &r_points)
{
	const size_t n_old = r_points.size();
	r_points.resize(n_old + n_num);
	feldspar::Vector3<double> *p_point = r_points.data() + n_old;
	bool b_good = true;
	for (size_t i = 0; i < n_num; ++i, p_record += n_stride)
	{
		const double f_x = double(t_Load<T, b_swap>(p_record + p_n_offset[0]));
		const double f_y = double(t_Load<T, b_swap>(p_record + p_n_offset[1]));
		const double f_z = double(t_Load<T, b_swap>(p_record + p_n_offset[2]));
		b_good &= (std::fabs(f_x) < f_float_bound) & (std::fabs(f_y) < f_float_bound) &
		          (std::fabs(f_z) < f_float_bound);
		p_point[i] = feldspar::Vector3<double>(f_x, f_y, f_z);
	}
	return b_good;
}

// b_AppendXYZ for T float or double, of either byte order.
inline bool b_AppendXYZ(bool b_float64, bool b_swap, const char *p_record, size_t n_num,
                        size_t n_stride, const size_t (&p_n_offset)[3],
                        std::vector<feldspar::Vector3<double>> &r_points)
{
	if (b_float64)
		return b_swap ? b_AppendXYZ<double, true>(p_record, n_num, n_stride, p_n_offset, r_points)
		              : b_AppendXYZ<double, false>(p_record, n_num, n_stride, p_n_offset, r_points);
	return b_swap ? b_AppendXYZ<float, true>(p_record, n_num, n_stride, p_n_offset, r_points)
	              : b_AppendXYZ<float, false>(p_record, n_num, n_stride, p_n_offset, r_points);
}

// "x is not a finite number" or "x is out of the range of float", for the
// first coordinate of the three that float cannot hold; empty when none.
inline std::string s_BadCoordinate(const double (&p_value)[3], int &r_n_axis)
{
	for (r_n_axis = 0; r_n_axis < 3; ++r_n_axis)
	{
		const double f_value = p_value[r_n_axis];
		if (!(std::fabs(f_value) < f_float_bound))
			return std::string(1, "xyz"[r_n_axis]) + (std::isfinite(f_value)
			                                              ? " is out of the range of float"
			                                              : " is not a finite number");
	}
	return std::string();
}

} // namespace tarnwick
