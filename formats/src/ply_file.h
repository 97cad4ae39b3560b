// The PLY format: its header, the values of its binary encodings and the walk
// over the elements of a body, shared by the reader and the writer. Only the
// vertex element's x, y and z and its directions (nx ny nz and the like) are
// looked at; every other element and property is passed over, but checked to
// be whole and, in ASCII, of its declared type, so that a header that lies
// about a count or a value its type cannot hold is found out.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "binary_values.h"
#include "byte_cursor.h"
#include "tarnwick/point_file_error.h"
#include "text_fields.h"
#include "text_lines.h"

namespace tarnwick
{

enum class PlyType : uint8_t
{
	Int8,
	UInt8,
	Int16,
	UInt16,
	Int32,
	UInt32,
	Float32,
	Float64
};

inline size_t n_PlySize(PlyType t_type)
{
	static constexpr size_t p_n_size[] = {1, 1, 2, 2, 4, 4, 4, 8};
	return p_n_size[size_t(t_type)];
}

inline bool b_PlyInteger(PlyType t_type)
{
	return t_type != PlyType::Float32 && t_type != PlyType::Float64;
}

// The least and the greatest value of an integer type.
inline void PlyRange(PlyType t_type, double &r_f_low, double &r_f_high)
{
	static constexpr double p_f_low[] = {-128, 0, -32768, 0, -2147483648.0, 0};
	static constexpr double p_f_high[] = {127, 255, 32767, 65535, 2147483647.0, 4294967295.0};
	r_f_low = p_f_low[size_t(t_type)];
	r_f_high = p_f_high[size_t(t_type)];
}

// "uchar", as headers most often name the type.
inline const char *p_s_PlyTypeName(PlyType t_type)
{
	static constexpr const char *p_s_name[] = {"char", "uchar", "short", "ushort",
	                                           "int",  "uint",  "float", "double"};
	return p_s_name[size_t(t_type)];
}

enum class PlyValueStatus
{
	Ok,
	NotWhole,   // an integer type's text is no integer
	BeyondType, // an integer out of its type's range
	NotANumber,
	BeyondDouble,
	BeyondFloat // finite, but float holds it as infinity
};

// The value of a declared type from its text: an integer type takes whole
// numbers in its range written as integers (an optional sign, digits), float
// a number it holds (infinities and NaN included), double any number.
inline PlyValueStatus t_ParsePlyValue(std::string_view s_value, PlyType t_type, double &r_f_value)
{
	if (b_PlyInteger(t_type))
	{
		if (s_value.size() > 1 && s_value[0] == '+' && s_value[1] != '-')
			s_value.remove_prefix(1);
		long long n_value = 0;
		const std::from_chars_result t_result =
		    std::from_chars(s_value.data(), s_value.data() + s_value.size(), n_value);
		if (s_value.empty() || t_result.ptr != s_value.data() + s_value.size())
			return PlyValueStatus::NotWhole;
		double f_low, f_high;
		PlyRange(t_type, f_low, f_high);
		r_f_value = double(n_value);
		if (t_result.ec != std::errc() || r_f_value < f_low || r_f_value > f_high)
			return PlyValueStatus::BeyondType;
		return PlyValueStatus::Ok;
	}
	switch (t_ParseNumber(s_value, r_f_value))
	{
		case NumberStatus::NotANumber:
			return PlyValueStatus::NotANumber;
		case NumberStatus::OutOfRange:
			return PlyValueStatus::BeyondDouble;
		case NumberStatus::Ok:
		case NumberStatus::NotFinite:
			break;
	}
	if (t_type == PlyType::Float32 && std::isfinite(r_f_value) &&
	    !(std::fabs(r_f_value) < f_float_bound))
		return PlyValueStatus::BeyondFloat;
	return PlyValueStatus::Ok;
}

// The message for a value t_ParsePlyValue refused; s_what names it
// ("\"red\"", "the length of \"vertex_indices\"").
inline std::string s_PlyValueProblem(PlyValueStatus t_status, std::string_view s_value,
                                     PlyType t_type, const std::string &s_what)
{
	const std::string s_of = " for " + s_what + " (" + p_s_PlyTypeName(t_type) + ")";
	double f_low = 0, f_high = 0;
	if (b_PlyInteger(t_type))
		PlyRange(t_type, f_low, f_high);
	switch (t_status)
	{
		case PlyValueStatus::Ok:
			break;
		case PlyValueStatus::NotWhole:
			return "expected a whole number" + s_of + ", found " + s_Quoted(s_value);
		case PlyValueStatus::BeyondType:
			return "expected a whole number from " + std::to_string((long long)f_low) + " to " +
			       std::to_string((long long)f_high) + s_of + ", found " + s_Quoted(s_value);
		case PlyValueStatus::NotANumber:
			return "expected a number" + s_of + ", found " + s_Quoted(s_value);
		case PlyValueStatus::BeyondDouble:
			return "number out of the range of double" + s_of + ": " + s_Quoted(s_value);
		case PlyValueStatus::BeyondFloat:
			return "number out of the range of float" + s_of + ": " + s_Quoted(s_value);
	}
	return std::string();
}

struct PlyProperty
{
	std::string s_name;
	PlyType t_type; // of the value, or of a list's items
	bool b_list = false;
	PlyType t_count_type = PlyType::UInt8; // of a list's count
};

struct PlyElement
{
	std::string s_name;
	uint64_t n_count = 0;
	std::vector<PlyProperty> properties;

	// The bytes of one binary record; 0 when a list makes it vary.
	size_t n_RecordSize() const
	{
		size_t n_size = 0;
		for (const PlyProperty &r_property : properties)
		{
			if (r_property.b_list)
				return 0;
			n_size += n_PlySize(r_property.t_type);
		}
		return n_size;
	}
};

enum class PlyEncoding
{
	Ascii,
	BinaryLittle,
	BinaryBig
};

struct PlyHeader
{
	PlyEncoding t_encoding = PlyEncoding::Ascii;
	std::vector<PlyElement> elements;
	size_t n_vertex = 0;           // which element is "vertex"
	size_t p_n_xyz[3] = {0, 0, 0}; // which of its properties are x, y and z
	// Its directions, turned with the points but never shifted or scaled: the
	// properties named by one stem and x, y and z (nx ny nz, normal_x ...).
	std::vector<std::array<size_t, 3>> directions;
	size_t n_line_num = 0;        // of the header, end_header included
	size_t n_format_line_end = 0; // the offset just past the format line's end

	const PlyElement &r_Vertex() const { return elements[n_vertex]; }
};

// Parses the header text, "ply" to the end_header line and its line end.
PlyHeader t_ParsePlyHeader(const std::string &s_name, std::string_view s_header);
// Reads the header off the input into r_s_header and parses it; what was read
// beyond it is given back to the input.
PlyHeader t_ReadPlyHeader(CInputBytes &r_bytes, std::string &r_s_header);

inline double f_PlyValue(const char *p, PlyType t_type, bool b_swap)
{
	switch (t_type)
	{
		case PlyType::Int8:
			return double(t_LoadBinary<int8_t>(p, b_swap));
		case PlyType::UInt8:
			return double(t_LoadBinary<uint8_t>(p, b_swap));
		case PlyType::Int16:
			return double(t_LoadBinary<int16_t>(p, b_swap));
		case PlyType::UInt16:
			return double(t_LoadBinary<uint16_t>(p, b_swap));
		case PlyType::Int32:
			return double(t_LoadBinary<int32_t>(p, b_swap));
		case PlyType::UInt32:
			return double(t_LoadBinary<uint32_t>(p, b_swap));
		case PlyType::Float32:
			return double(t_LoadBinary<float>(p, b_swap));
		case PlyType::Float64:
			break;
	}
	return t_LoadBinary<double>(p, b_swap);
}

// "after 17 of the 100 "vertex" elements the header declares"
inline std::string s_AfterOf(uint64_t n_done, const PlyElement &r_element)
{
	return "after " + std::to_string(n_done) + " of the " + std::to_string(r_element.n_count) +
	       " \"" + r_element.s_name + "\" elements the header declares";
}

// Calls on_vertices(p_record, n_num, n_stride, n_vertex, n_offset) for the
// vertex records of a binary body, in runs of n_num records from vertex
// n_vertex on, n_stride bytes apart (0 for a lone record of varying size),
// p_record valid during the call and n_offset its place in the input; throws
// at a premature end and at bytes after the last element.
template <class COnVertex>
void WalkBinaryPly(CByteCursor &r_cursor, const PlyHeader &r_header, COnVertex &&on_vertices)
{
	const bool b_swap = (r_header.t_encoding == PlyEncoding::BinaryBig) == b_host_little_endian;
	for (size_t n_element = 0; n_element < r_header.elements.size(); ++n_element)
	{
		const PlyElement &r_element = r_header.elements[n_element];
		const bool b_vertex = n_element == r_header.n_vertex;
		// An element without properties takes no bytes, however many it counts.
		if (r_element.properties.empty())
			continue;
		const size_t n_record_size = r_element.n_RecordSize();
		if (n_record_size)
		{
			// Whole records in bulk; a vertex record is handed over in place.
			uint64_t n_done = 0;
			while (n_done < r_element.n_count)
			{
				if (!r_cursor.b_Need(n_record_size))
					FailAtByte(r_cursor.s_Name(), r_cursor.n_Offset() + r_cursor.n_Available(),
					           "the file ends " + s_AfterOf(n_done, r_element));
				const uint64_t n_here = std::min<uint64_t>(r_element.n_count - n_done,
				                                           r_cursor.n_Available() / n_record_size);
				if (b_vertex)
					on_vertices(r_cursor.p_Here(), size_t(n_here), n_record_size, n_done,
					            r_cursor.n_Offset());
				r_cursor.Skip(size_t(n_here * n_record_size));
				n_done += n_here;
			}
			continue;
		}
		// Lists: each record measured as it is read.
		for (uint64_t n_done = 0; n_done < r_element.n_count; ++n_done)
		{
			size_t n_size = 0;
			for (const PlyProperty &r_property : r_element.properties)
			{
				const size_t n_value_size =
				    n_PlySize(r_property.b_list ? r_property.t_count_type : r_property.t_type);
				if (!r_cursor.b_Need(n_size + n_value_size))
					FailAtByte(r_cursor.s_Name(), r_cursor.n_Offset() + r_cursor.n_Available(),
					           "the file ends " + s_AfterOf(n_done, r_element));
				if (!r_property.b_list)
				{
					n_size += n_value_size;
					continue;
				}
				const double f_count =
				    f_PlyValue(r_cursor.p_Here() + n_size, r_property.t_count_type, b_swap);
				if (f_count < 0)
					FailAtByte(r_cursor.s_Name(), r_cursor.n_Offset() + n_size,
					           "a negative list length in \"" + r_element.s_name + "\" " +
					               std::to_string(n_done));
				n_size += n_value_size;
				const uint64_t n_list_size = uint64_t(f_count) * n_PlySize(r_property.t_type);
				if (!b_vertex)
				{
					// Items of other elements stream past without being held.
					r_cursor.Skip(n_size);
					n_size = 0;
					if (!r_cursor.b_SkipStream(n_list_size))
						FailAtByte(r_cursor.s_Name(), r_cursor.n_Offset() + r_cursor.n_Available(),
						           "the file ends " + s_AfterOf(n_done, r_element));
					continue;
				}
				// A vertex record is handed over whole; a list of a million items is no vertex.
				if (n_list_size > (uint64_t(1) << 20))
					FailAtByte(r_cursor.s_Name(), r_cursor.n_Offset(),
					           "a vertex list of " + std::to_string(uint64_t(f_count)) + " items");
				n_size += size_t(n_list_size);
			}
			if (b_vertex)
			{
				if (!r_cursor.b_Need(n_size))
					FailAtByte(r_cursor.s_Name(), r_cursor.n_Offset() + r_cursor.n_Available(),
					           "the file ends " + s_AfterOf(n_done, r_element));
				on_vertices(r_cursor.p_Here(), size_t(1), size_t(0), n_done, r_cursor.n_Offset());
			}
			r_cursor.Skip(n_size);
		}
	}
	if (r_cursor.b_Need(1))
		FailAtByte(r_cursor.s_Name(), r_cursor.n_Offset(),
		           "data after the last element the header declares");
}

// The offset of property n_property within a vertex record at p_record.
inline size_t n_PlyPropertyOffset(const char *p_record, const PlyElement &r_element,
                                  size_t n_property, bool b_swap)
{
	size_t n_offset = 0;
	for (size_t i = 0; i < n_property; ++i)
	{
		const PlyProperty &r_property = r_element.properties[i];
		if (!r_property.b_list)
		{
			n_offset += n_PlySize(r_property.t_type);
			continue;
		}
		const double f_count = f_PlyValue(p_record + n_offset, r_property.t_count_type, b_swap);
		n_offset +=
		    n_PlySize(r_property.t_count_type) + size_t(f_count) * n_PlySize(r_property.t_type);
	}
	return n_offset;
}

// Calls on_vertex(p_value, p_s_field, s_line) for each vertex line of an
// ASCII body: the value of each property of the vertex element and its text,
// a view into the line s_line, indexed as the header lists them (a list's are
// left empty). Every line holds one element's values, each of its declared
// type; blank lines may follow the last.
template <class COnVertex>
void WalkAsciiPly(CTextLines &r_lines, const PlyHeader &r_header, COnVertex &&on_vertex)
{
	std::string_view s_line;
	std::vector<double> values(r_header.r_Vertex().properties.size());
	std::vector<std::string_view> fields(values.size());
	for (size_t n_element = 0; n_element < r_header.elements.size(); ++n_element)
	{
		const PlyElement &r_element = r_header.elements[n_element];
		const bool b_vertex = n_element == r_header.n_vertex;
		for (uint64_t n_done = 0; n_done < r_element.n_count; ++n_done)
		{
			if (!r_lines.b_Next(s_line))
				throw PointFileError(r_lines.s_Name(), r_lines.n_Line() + 1, 1,
				                     "the file ends " + s_AfterOf(n_done, r_element));
			size_t i = 0;
			// The next value of the line, blank-separated; empty at the line's end.
			auto s_NextValue = [&]() -> std::string_view
			{
				while (i < s_line.size() && b_IsBlank(s_line[i]))
					++i;
				const size_t n_begin = i;
				while (i < s_line.size() && !b_IsBlank(s_line[i]))
					++i;
				return s_line.substr(n_begin, i - n_begin);
			};
			auto n_Column = [&](std::string_view s_value)
			{ return size_t(s_value.data() - s_line.data()) + 1; };
			for (size_t n_property = 0; n_property < r_element.properties.size(); ++n_property)
			{
				const PlyProperty &r_property = r_element.properties[n_property];
				uint64_t n_value_num = 1;
				if (r_property.b_list)
				{
					const std::string_view s_count = s_NextValue();
					if (s_count.empty())
						r_lines.Fail(i + 1, "expected the length of list \"" + r_property.s_name +
						                        "\", found the line's end");
					double f_count;
					const PlyValueStatus t_status =
					    t_ParsePlyValue(s_count, r_property.t_count_type, f_count);
					if (t_status != PlyValueStatus::Ok || f_count < 0)
						r_lines.Fail(
						    n_Column(s_count),
						    f_count < 0 && t_status == PlyValueStatus::Ok
						        ? "a negative length of \"" + r_property.s_name + "\""
						        : s_PlyValueProblem(t_status, s_count, r_property.t_count_type,
						                            "the length of \"" + r_property.s_name + "\""));
					n_value_num = uint64_t(f_count);
				}
				for (uint64_t n_value = 0; n_value < n_value_num; ++n_value)
				{
					const std::string_view s_value = s_NextValue();
					if (s_value.empty())
						r_lines.Fail(i + 1, "expected a value of \"" + r_property.s_name +
						                        "\", found the line's end");
					double f_value;
					if (b_vertex &&
					    (n_property == r_header.p_n_xyz[0] || n_property == r_header.p_n_xyz[1] ||
					     n_property == r_header.p_n_xyz[2]))
					{
						const std::string s_problem = s_CoordinateProblem(s_value, f_value);
						if (!s_problem.empty())
							r_lines.Fail(n_Column(s_value), s_problem);
					}
					const PlyValueStatus t_status =
					    t_ParsePlyValue(s_value, r_property.t_type, f_value);
					if (t_status != PlyValueStatus::Ok)
						r_lines.Fail(n_Column(s_value),
						             s_PlyValueProblem(t_status, s_value, r_property.t_type,
						                               "\"" + r_property.s_name + "\""));
					if (b_vertex && !r_property.b_list)
					{
						values[n_property] = f_value;
						fields[n_property] = s_value;
					}
				}
			}
			const std::string_view s_extra = s_NextValue();
			if (!s_extra.empty())
				r_lines.Fail(n_Column(s_extra),
				             "more values than \"" + r_element.s_name + "\" has properties");
			if (b_vertex)
				on_vertex(values.data(), fields.data(), s_line);
		}
	}
	while (r_lines.b_Next(s_line))
	{
		for (const char c : s_line)
		{
			if (!b_IsBlank(c))
				r_lines.Fail(1, "more lines than the header declares elements");
		}
	}
}

} // namespace tarnwick
