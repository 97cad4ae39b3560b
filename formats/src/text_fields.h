// The pieces every text format shares: blanks, numbers in the forms
// std::from_chars reads, the limits of float, and a field quoted for a message.
#pragma once

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace tarnwick
{

// The least double that rounds to float infinity: a number below it in
// magnitude is held as a finite float (FLT_MAX at worst).
constexpr double f_float_bound = 0x1.ffffffp127;

inline bool b_IsBlank(char c)
{
	return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The field as an error line quotes it: printable, at most 32 bytes.
inline std::string s_Quoted(std::string_view s_field)
{
	std::string s_quoted = "\"";
	for (size_t i = 0; i < s_field.size() && i < 32; ++i)
	{
		const unsigned char c = static_cast<unsigned char>(s_field[i]);
		if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
			s_quoted += char(c);
		else
		{
			char p_s_escape[8];
			std::snprintf(p_s_escape, sizeof(p_s_escape), "\\x%02x", c);
			s_quoted += p_s_escape;
		}
	}
	if (s_field.size() > 32)
		s_quoted += "...";
	return s_quoted + '"';
}

enum class NumberStatus
{
	Ok,
	NotANumber,
	OutOfRange, // beyond double, or so small that it underflows
	NotFinite
};

// The whole field must be the number; a leading '+' is accepted before a digit or a point.
inline NumberStatus t_ParseNumber(std::string_view s_field, double &r_f_value)
{
	const char *p_first = s_field.data(), *p_last = s_field.data() + s_field.size();
	if (p_first != p_last && *p_first == '+' && p_last - p_first > 1 &&
	    (std::isdigit(static_cast<unsigned char>(p_first[1])) || p_first[1] == '.'))
		++p_first;
	const std::from_chars_result t_result = std::from_chars(p_first, p_last, r_f_value);
	if (t_result.ptr != p_last || p_first == p_last)
		return NumberStatus::NotANumber;
	if (t_result.ec == std::errc::result_out_of_range)
		return NumberStatus::OutOfRange;
	if (t_result.ec != std::errc())
		return NumberStatus::NotANumber;
	if (!std::isfinite(r_f_value))
		return NumberStatus::NotFinite;
	return NumberStatus::Ok;
}

// A number written with a decimal comma ("4123456,789"), read as t_ParseNumber
// reads its form with a point; a point in it makes it no number of this style.
inline NumberStatus t_ParseDecimalComma(std::string_view s_field, double &r_f_value)
{
	if (s_field.find('.') != std::string_view::npos)
		return NumberStatus::NotANumber;
	std::string s_pointed(s_field);
	std::replace(s_pointed.begin(), s_pointed.end(), ',', '.');
	return t_ParseNumber(s_pointed, r_f_value);
}

inline NumberStatus t_ParseNumber(std::string_view s_field, double &r_f_value,
                                  bool b_decimal_comma)
{
	return b_decimal_comma ? t_ParseDecimalComma(s_field, r_f_value)
	                       : t_ParseNumber(s_field, r_f_value);
}

// The message for a coordinate field that is not a number float can hold, or
// empty when it is one (then r_f_value holds it).
inline std::string s_CoordinateProblem(std::string_view s_field, double &r_f_value,
                                       bool b_decimal_comma = false)
{
	if (s_field.empty())
		return "expected a number, found an empty field";
	switch (t_ParseNumber(s_field, r_f_value, b_decimal_comma))
	{
		case NumberStatus::Ok:
			break;
		case NumberStatus::NotANumber:
			return "expected a number, found " + s_Quoted(s_field);
		case NumberStatus::OutOfRange:
			return "number out of the range of double: " + s_Quoted(s_field);
		case NumberStatus::NotFinite:
			return "expected a finite number, found " + s_Quoted(s_field);
	}
	if (!(std::fabs(r_f_value) < f_float_bound))
		return "number out of the range of float: " + s_Quoted(s_field);
	return std::string();
}

// How numbers are written, learnt from those noted: the most decimals, or the
// most significant digits in exponent form once one of them used an exponent;
// the decimal separator a point, or a comma when b_decimal_comma is set.
struct NumberStyle
{
	int n_decimals = 0;
	int n_significant = 1;
	bool b_exponent = false;
	bool b_decimal_comma = false;

	void Note(std::string_view s_number)
	{
		const size_t n_exponent = s_number.find_first_of("eE");
		const std::string_view s_mantissa = s_number.substr(0, n_exponent);
		b_exponent |= n_exponent != std::string_view::npos;
		const size_t n_point = s_mantissa.find(b_decimal_comma ? ',' : '.');
		if (n_point != std::string_view::npos)
			n_decimals = std::max(n_decimals, int(s_mantissa.size() - n_point - 1));
		int n_digits = 0;
		bool b_leading = true;
		for (const char c : s_mantissa)
		{
			if (c < '0' || c > '9')
				continue;
			b_leading &= c == '0';
			n_digits += !b_leading;
		}
		n_significant = std::max(n_significant, n_digits);
	}
	// Any number of digits: a text with hundreds keeps them all, its exponent too.
	std::string s_Format(double f_value) const
	{
		const char *p_s_format = b_exponent ? "%.*e" : "%.*f";
		const int n_precision = b_exponent ? n_significant - 1 : n_decimals;
		char p_s_buffer[64];
		const int n_length =
		    std::snprintf(p_s_buffer, sizeof(p_s_buffer), p_s_format, n_precision, f_value);
		std::string s_text;
		if (n_length < int(sizeof(p_s_buffer)))
			s_text = p_s_buffer;
		else
		{
			s_text.assign(size_t(n_length), '\0');
			std::snprintf(&s_text[0], s_text.size() + 1, p_s_format, n_precision, f_value);
		}
		if (b_decimal_comma)
			std::replace(s_text.begin(), s_text.end(), '.', ',');
		return s_text;
	}
};

} // namespace tarnwick
