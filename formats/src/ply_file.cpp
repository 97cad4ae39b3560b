// The PLY header and the reader of the vertices' x, y and z.
#include "ply_file.h"

#include <charconv>
#include <cmath>

#include "formats.h"

namespace tarnwick
{

using namespace feldspar;

namespace
{

// Turns the bytes of a PLY input into points. ReadPLY first calls t_ReadPlyHeader, which gathers
// text up to the end_header line, gives the surplus back to the input and has t_ParsePlyHeader
// build a PlyHeader from the text. The encoding in that header then picks WalkAsciiPly or
// WalkBinaryPly, and their callbacks append x, y and z to r_input.points. The header has to come
// off the input first, because both walks start at the byte where it ended. Malformed input ends
// in an exception that names its place, not in a partial result.
struct TypeName
{
	const char *p_s_name;
	PlyType t_type;
};

// Each type has two spellings, so "uchar" and "uint8" both give UInt8. The comparison in
// t_TypeNamed is exact, so "Float" is refused.
constexpr TypeName p_type_name[] = {
    {"char", PlyType::Int8},      {"uchar", PlyType::UInt8},    {"short", PlyType::Int16},
    {"ushort", PlyType::UInt16},  {"int", PlyType::Int32},      {"uint", PlyType::UInt32},
    {"float", PlyType::Float32},  {"double", PlyType::Float64}, {"int8", PlyType::Int8},
    {"uint8", PlyType::UInt8},    {"int16", PlyType::Int16},    {"uint16", PlyType::UInt16},
    {"int32", PlyType::Int32},    {"uint32", PlyType::UInt32},  {"float32", PlyType::Float32},
    {"float64", PlyType::Float64}};

// The blank-separated words of a header line, with their columns.
struct Words
{
	std::vector<std::string_view> words;
	std::vector<size_t> columns;
};

// The two vectors run in parallel. The words are views into s_line, so they hold no longer than
// the line's text does.
Words t_WordsOf(std::string_view s_line)
{
	Words t_words;
	size_t i = 0;
	for (;;)
	{
		while (i < s_line.size() && b_IsBlank(s_line[i]))
			++i;
		if (i == s_line.size())
			return t_words;
		const size_t n_begin = i;
		while (i < s_line.size() && !b_IsBlank(s_line[i]))
			++i;
		t_words.words.push_back(s_line.substr(n_begin, i - n_begin));
		// Columns count from 1 for the error messages: "property float x" has its words at columns
		// 1, 10 and 16.
		t_words.columns.push_back(n_begin + 1);
	}
}

// The index n_word is not tested here, so callers check the number of words first. Nothing is
// returned after Fail, which has to throw.
PlyType t_TypeNamed(const CTextLines &r_lines, const Words &r_words, size_t n_word)
{
	for (const TypeName &r_name : p_type_name)
	{
		if (r_words.words[n_word] == r_name.p_s_name)
			return r_name.t_type;
	}
	r_lines.Fail(r_words.columns[n_word],
	             "unknown property type " + s_Quoted(r_words.words[n_word]));
}

// The vertex's properties a stem and x, y, z name, values not lists, the
// position (no stem) aside.
void FindDirections(PlyHeader &r_header)
{
	const std::vector<PlyProperty> &r_properties = r_header.r_Vertex().properties;
	auto n_Named = [&](const std::string &s_name)
	{
		// The number of properties stands for "not found", which the caller below tests with a
		// plain comparison.
		for (size_t i = 0; i < r_properties.size(); ++i)
		{
			if (r_properties[i].s_name == s_name && !r_properties[i].b_list)
				return i;
		}
		return r_properties.size();
	};
	for (const PlyProperty &r_property : r_properties)
	{
		const std::string &s_name = r_property.s_name;
		// A bare "x" has no stem and is the position. Starting from names in x alone means a
		// triple is added once: "nx" gives the stem "n", then "nx", "ny" and "nz" are looked up.
		if (s_name.size() < 2 || s_name.back() != 'x')
			continue;
		const std::string s_stem = s_name.substr(0, s_name.size() - 1);
		const std::array<size_t, 3> p_n_axis = {n_Named(s_stem + 'x'), n_Named(s_stem + 'y'),
		                                        n_Named(s_stem + 'z')};
		if (p_n_axis[0] < r_properties.size() && p_n_axis[1] < r_properties.size() &&
		    p_n_axis[2] < r_properties.size())
			r_header.directions.push_back(p_n_axis);
	}
}

} // namespace

PlyHeader t_ParsePlyHeader(const std::string &s_name, std::string_view s_header)
{
	CTextLines t_lines(s_name, s_header);
	t_lines.ContinueAfter(0);
	PlyHeader t_header;
	std::string_view s_line;
	if (!t_lines.b_Next(s_line) || s_line != "ply")
		t_lines.Fail(1, "expected \"ply\" to begin a PLY file, found " + s_Quoted(s_line));
	// Needed beside n_vertex, whose default 0 is also the index of a real element.
	bool b_vertex_seen = false, b_format_seen = false;
	while (t_lines.b_Next(s_line))
	{
		const Words t_words = t_WordsOf(s_line);
		if (t_words.words.empty())
			t_lines.Fail(1, "a blank line in the header");
		const std::string_view s_keyword = t_words.words[0];
		const size_t n_word_num = t_words.words.size();
		// Tested before the format check, so comments may also stand between "ply" and the format
		// line.
		if (s_keyword == "comment" || s_keyword == "obj_info")
			continue;
		// The first line that is not a comment has to be the format. A second format line is no
		// known keyword further down and is refused there.
		if (!b_format_seen)
		{
			if (s_keyword != "format" || n_word_num != 3)
				t_lines.Fail(1, "expected \"format ascii 1.0\" or \"format binary_little_endian "
				                "1.0\" or \"format binary_big_endian 1.0\" after \"ply\"");
			const std::string_view s_encoding = t_words.words[1];
			if (s_encoding == "ascii")
				t_header.t_encoding = PlyEncoding::Ascii;
			else if (s_encoding == "binary_little_endian")
				t_header.t_encoding = PlyEncoding::BinaryLittle;
			else if (s_encoding == "binary_big_endian")
				t_header.t_encoding = PlyEncoding::BinaryBig;
			else
				t_lines.Fail(t_words.columns[1], "unknown encoding " + s_Quoted(s_encoding));
			if (t_words.words[2] != "1.0")
				t_lines.Fail(t_words.columns[2],
				             "version " + s_Quoted(t_words.words[2]) + " is not read; only 1.0");
			b_format_seen = true;
			t_header.n_format_line_end = t_lines.n_Consumed();
			continue;
		}
		if (s_keyword == "element")
		{
			if (n_word_num != 3)
				t_lines.Fail(1, "expected \"element NAME COUNT\"");
			PlyElement t_element;
			t_element.s_name = std::string(t_words.words[1]);
			const std::string_view s_count = t_words.words[2];
			// The whole word has to be consumed: "12a" stops at the "a". A sign is refused because
			// n_count is unsigned, and a count beyond 64 bits sets ec.
			const std::from_chars_result t_result =
			    std::from_chars(s_count.data(), s_count.data() + s_count.size(), t_element.n_count);
			if (t_result.ptr != s_count.data() + s_count.size() || t_result.ec != std::errc())
				t_lines.Fail(t_words.columns[2], "expected the count of \"" + t_element.s_name +
				                                     "\", found " + s_Quoted(s_count));
			if (t_element.s_name == "vertex")
			{
				if (b_vertex_seen)
					t_lines.Fail(1, "a second \"vertex\" element");
				b_vertex_seen = true;
				// Taken before the push below, so the size is the index this element is about to
				// get.
				t_header.n_vertex = t_header.elements.size();
			}
			t_header.elements.push_back(t_element);
			continue;
		}
		if (s_keyword == "property")
		{
			// A property belongs to the element declared last, so there must be one before
			// elements.back() is used.
			if (t_header.elements.empty())
				t_lines.Fail(1, "a property before the first element");
			PlyProperty t_property;
			if (n_word_num == 5 && t_words.words[1] == "list")
			{
				t_property.b_list = true;
				t_property.t_count_type = t_TypeNamed(t_lines, t_words, 2);
				// The walks turn the length into a whole number of items, which a fractional or
				// infinite one would not allow.
				if (t_property.t_count_type == PlyType::Float32 ||
				    t_property.t_count_type == PlyType::Float64)
					t_lines.Fail(t_words.columns[2], "a list length must be of an integer type");
				t_property.t_type = t_TypeNamed(t_lines, t_words, 3);
				t_property.s_name = std::string(t_words.words[4]);
			}
			else if (n_word_num == 3)
			{
				t_property.t_type = t_TypeNamed(t_lines, t_words, 1);
				t_property.s_name = std::string(t_words.words[2]);
			}
			else
				t_lines.Fail(1, "expected \"property TYPE NAME\" or \"property list COUNT_TYPE "
				                "TYPE NAME\"");
			std::vector<PlyProperty> &r_properties = t_header.elements.back().properties;
			// Names are unique within one element, so the lookups of x, y, z and of directions by
			// name have a single answer. Different elements may share a name.
			for (const PlyProperty &r_other : r_properties)
			{
				if (r_other.s_name == t_property.s_name)
					t_lines.Fail(t_words.columns.back(),
					             "a second property named " + s_Quoted(t_property.s_name));
			}
			r_properties.push_back(t_property);
			continue;
		}
		// With further words on the line it falls through to the unknown line error.
		if (s_keyword == "end_header" && n_word_num == 1)
		{
			t_header.n_line_num = t_lines.n_Line();
			if (!b_vertex_seen)
				t_lines.Fail(1, "the header declares no \"vertex\" element");
			const PlyElement &r_vertex = t_header.r_Vertex();
			const char *p_s_axis[3] = {"x", "y", "z"};
			for (int k = 0; k < 3; ++k)
			{
				// The size again means "not found". A list named "x" counts as missing too, since
				// a position needs one value per vertex.
				size_t n_found = r_vertex.properties.size();
				for (size_t i = 0; i < r_vertex.properties.size(); ++i)
				{
					if (r_vertex.properties[i].s_name == p_s_axis[k])
						n_found = i;
				}
				if (n_found == r_vertex.properties.size() || r_vertex.properties[n_found].b_list)
					t_lines.Fail(1, std::string("the \"vertex\" element has no property ") +
					                    p_s_axis[k]);
				t_header.p_n_xyz[k] = n_found;
			}
			FindDirections(t_header);
			return t_header;
		}
		t_lines.Fail(1, "unknown header line " + s_Quoted(s_line));
	}
	throw PointFileError(s_name, t_lines.n_Line() + 1, 1, "the file ends inside the header");
}

PlyHeader t_ReadPlyHeader(CInputBytes &r_bytes, std::string &r_s_header)
{
	// A header is a few hundred bytes; a megabyte without end_header is no header.
	constexpr size_t n_max_header_size = size_t(1) << 20, n_chunk_size = 4096;
	std::string s_text;
	size_t n_searched = 0;
	for (;;)
	{
		// The text grows by a full chunk and is then cut back to what arrived. A short read is
		// taken as the end of the input.
		const size_t n_have = s_text.size();
		s_text.resize(n_have + n_chunk_size);
		const size_t n_read = r_bytes.n_Read(&s_text[n_have], n_chunk_size);
		s_text.resize(n_have + n_read);
		// The line "end_header", ended by LF or CRLF, or by the end of the file.
		for (size_t n_at; (n_at = s_text.find("\nend_header", n_searched)) != std::string::npos;
		     n_searched = n_at + 1)
		{
			// 11 is the length of "\nend_header", line feed included; the leading line feed keeps
			// a match at the start of a line.
			size_t n_end = n_at + 11;
			if (n_end < s_text.size() && s_text[n_end] == '\r')
				++n_end;
			if (n_end < s_text.size() && s_text[n_end] == '\n')
				++n_end;
			else if (n_end < s_text.size() || n_read == n_chunk_size)
			{
				if (n_end < s_text.size())
					continue; // "end_headers" or the like: the parser will say
				break;        // the line's end is still to come
			}
			// The header keeps its line end, so the bytes given back begin exactly with the body.
			r_s_header = s_text.substr(0, n_end);
			r_bytes.Unread(std::string_view(s_text).substr(n_end));
			return t_ParsePlyHeader(r_bytes.s_Name(), r_s_header);
		}
		if (n_read < n_chunk_size || s_text.size() > n_max_header_size)
		{
			// Let the parser say what is wrong with what there is.
			t_ParsePlyHeader(r_bytes.s_Name(),
			                 s_text.substr(0, std::min(s_text.size(), n_max_header_size)));
			// Reached if the parser accepts the text after all; no header is returned without its
			// end_header line found above.
			throw PointFileError(r_bytes.s_Name(), 0, 0, "no end_header line");
		}
		// Searches the chunk just read once more, with 12 bytes before it, so a match cut off or
		// left waiting at its end is found when more text has come. After the second chunk n_have
		// is 4096 and the search resumes at 4084.
		n_searched = n_have ? n_have - std::min<size_t>(n_have, 12) : 0;
	}
}

void ReadPLY(std::unique_ptr<CInputBytes> p_bytes, PointInput &r_input)
{
	std::string s_header;
	const PlyHeader t_header = t_ReadPlyHeader(*p_bytes, s_header);
	const PlyElement &r_vertex = t_header.r_Vertex();
	// Never more than the rest of a regular file could hold; a header may lie.
	size_t n_min_record = 0;
	// The smallest record: in ASCII a character and a separator per property, in binary an empty
	// list's count or the value itself. It cannot be 0, as the parser insists on x, y and z, so
	// the division below is sound.
	for (const PlyProperty &r_property : r_vertex.properties)
		n_min_record +=
		    (t_header.t_encoding == PlyEncoding::Ascii)
		        ? 2
		        : n_PlySize(r_property.b_list ? r_property.t_count_type : r_property.t_type);
	const size_t n_size = p_bytes->n_RegularSize();
	// With a size of 1400, a header of 200 and three floats, (1400 - 200) / 12 + 1 = 101 points at
	// most are reserved. The inner min keeps the unsigned difference from wrapping. Other inputs
	// reserve up to 2^20 points and grow from there.
	const uint64_t n_room = p_bytes->b_Regular()
	                            ? (n_size - std::min(n_size, s_header.size())) / n_min_record + 1
	                            : uint64_t(1) << 20;
	r_input.points.reserve(size_t(std::min(r_vertex.n_count, n_room)));

	if (t_header.t_encoding == PlyEncoding::Ascii)
	{
		// p_bytes is empty after this move, so the sizes above had to be asked for first.
		CTextLines t_lines(std::move(p_bytes));
		// Counts the header's lines in, so that errors and noted lines carry the file's own line
		// numbers.
		t_lines.ContinueAfter(t_header.n_line_num);
		const size_t *p_n_xyz = t_header.p_n_xyz;
		WalkAsciiPly(t_lines, t_header,
		             [&](const double *p_value, const std::string_view *, std::string_view)
		             {
			             // WalkAsciiPly has already refused bad coordinates, so no check is needed
			             // here.
			             r_input.points.push_back(Vector3<double>(
			                 p_value[p_n_xyz[0]], p_value[p_n_xyz[1]], p_value[p_n_xyz[2]]));
			             NoteLine(r_input, t_lines.n_Line());
		             });
	}
	else
	{
		// Swaps when the file's byte order differs from the host's: a big-endian file on a
		// little-endian host gives true == true, a little-endian one false == true.
		const bool b_swap = (t_header.t_encoding == PlyEncoding::BinaryBig) == b_host_little_endian;
		const bool b_fixed = r_vertex.n_RecordSize() != 0;
		const PlyType t_type = r_vertex.properties[t_header.p_n_xyz[0]].t_type;
		// x, y and z of one floating type at fixed places: decoded a run at a time.
		bool b_bulk = b_fixed && (t_type == PlyType::Float32 || t_type == PlyType::Float64);
		size_t p_n_offset[3];
		for (int k = 0; k < 3; ++k)
		{
			b_bulk &= r_vertex.properties[t_header.p_n_xyz[k]].t_type == t_type;
			// The null record is never read: n_PlyPropertyOffset looks into it for lists alone,
			// and a fixed record has none. With three floats before it, x lies at 12.
			p_n_offset[k] =
			    b_fixed ? n_PlyPropertyOffset(nullptr, r_vertex, t_header.p_n_xyz[k], b_swap) : 0;
		}
		CByteCursor t_cursor(*p_bytes);
		WalkBinaryPly(
		    t_cursor, t_header,
		    [&](const char *p_record, size_t n_num, size_t n_stride, uint64_t n_vertex,
		        uint64_t n_offset)
		    {
			    if (b_bulk && b_AppendXYZ(t_type == PlyType::Float64, b_swap, p_record, n_num,
			                              n_stride, p_n_offset, r_input.points))
				    return;
			    // When the bulk call reports failure, its n_num points are taken off again, or the
			    // loop below would append them twice.
			    if (b_bulk)
				    r_input.points.resize(r_input.points.size() - n_num);
			    // One record at a time, to append or to say which value is bad.
			    for (size_t i = 0; i < n_num; ++i, p_record += n_stride)
			    {
				    double p_value[3];
				    size_t p_n_at[3];
				    for (int k = 0; k < 3; ++k)
				    {
					    // A list ahead of the coordinate moves it, so its place is worked out anew
					    // for such a record.
					    p_n_at[k] = b_fixed ? p_n_offset[k]
					                        : n_PlyPropertyOffset(p_record, r_vertex,
					                                              t_header.p_n_xyz[k], b_swap);
					    p_value[k] =
					        f_PlyValue(p_record + p_n_at[k],
					                   r_vertex.properties[t_header.p_n_xyz[k]].t_type, b_swap);
				    }
				    int n_axis;
				    const std::string s_problem = s_BadCoordinate(p_value, n_axis);
				    // The byte named is that of the bad value: with the run at 200, i = 2, a
				    // stride of 12 and y at 4, it is 200 + 24 + 4 = 228.
				    if (!s_problem.empty())
					    FailAtByte(r_input.s_name, n_offset + i * n_stride + p_n_at[n_axis],
					               "vertex " + std::to_string(n_vertex + i) + ": " + s_problem);
				    r_input.points.push_back(Vector3<double>(p_value[0], p_value[1], p_value[2]));
			    }
		    });
	}
	r_input.n_point_num = r_input.points.size();
	r_input.n_frame_num = 1;
}

} // namespace tarnwick
