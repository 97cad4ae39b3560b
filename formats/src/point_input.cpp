// The reading layer's front: the format of an input, the one pass over it, the
// reader of that format, and the text formats' reader itself.
#include "tarnwick/point_input.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sys/stat.h>

#include "format_table.h"
#include "tarnwick/text_points.h"
#include "text_lines.h"

namespace tarnwick
{

using namespace feldspar;

namespace
{

// The extension of the path's last component, lower case; empty when it has none.
std::string s_ExtensionOf(const std::string &s_path)
{
	// Settles the format of an input and runs that format's reader over it. The option decides
	// first, then the path's extension, then the leading bytes. The public entry points that read
	// points differ in where the bytes come from and all end in t_ReadFrom, which keeps a copy of
	// the bytes when one is needed and calls the reader found in the format's facts. ReadText is
	// the reader for text, drawing points from a CPointReader one by one. The filled PointInput
	// can then say where a point came from, by id, line, atom or number.
	const size_t n_slash = s_path.rfind('/');
	const size_t n_dot = s_path.rfind('.');
	// A dot before the last slash belongs to a directory: "run.d/points" has no extension.
	if (n_dot == std::string::npos || (n_slash != std::string::npos && n_dot < n_slash))
		return std::string();
	std::string s_extension = s_path.substr(n_dot + 1);
	// Lowered before the test for "gz", so "RUN.XTC.GZ" gives "xtc" too. A plain "run.gz" ends up
	// with no extension.
	for (char &c : s_extension)
		c = char(std::tolower(static_cast<unsigned char>(c)));
	// A compressed file is named for what it holds: "run.xtc.gz".
	if (s_extension == "gz")
		return s_ExtensionOf(s_path.substr(0, n_dot));
	return s_extension;
}

} // namespace

void CheckReadOptions(const ReadOptions &r_t_options)
{
	// The parsed columns are dropped; the call is made for the error it raises on bad text.
	if (!r_t_options.s_columns.empty())
		t_ParseColumns(r_t_options.s_columns);
	if (!r_t_options.s_select.empty())
		CheckSelection(r_t_options.s_select);
	// An unset style does not equal Commas, so decimal commas pass here when no style was chosen.
	if (r_t_options.b_decimal_comma && r_t_options.t_style == PointFileStyle::Commas)
		throw std::invalid_argument(
		    "decimal commas cannot be read where commas separate the fields");
	if (!r_t_options.s_id_column.empty() &&
	    (r_t_options.s_columns.empty() || !t_ParseColumns(r_t_options.s_columns).b_ByName()))
		throw std::invalid_argument("an id column is found by its name in the header: give the "
		                            "coordinates' columns by name too (--columns E,N,H)");
}

// Chain "A", residue 52, insertion 'B' and atom "CA" give "A/52B/CA"; a blank insertion code is
// left out.
std::string s_AtomLabel(const AtomId &r_t_atom)
{
	std::string s_label = r_t_atom.s_chain + '/' + std::to_string(r_t_atom.n_residue);
	if (r_t_atom.c_insertion != ' ')
		s_label += r_t_atom.c_insertion;
	return s_label + '/' + r_t_atom.s_atom;
}

size_t PointInput::n_Line(size_t n_frame, size_t n_point) const
{
	const size_t n_index = n_frame * n_point_num + n_point;
	const auto p_after = std::upper_bound(run_first_point.begin(), run_first_point.end(), n_index);
	// No run begins at or before the point, as when no lines were noted; 0 means "no line", and
	// s_Origin relies on that.
	if (p_after == run_first_point.begin())
		return 0;
	const size_t n_run = size_t(p_after - run_first_point.begin()) - 1;
	return run_first_line[n_run] + (n_index - run_first_point[n_run]);
}

// Like s_AtomLabel but with the residue's name: "A/GLY 52B/CA".
std::string s_AtomText(const AtomId &r_t_atom)
{
	std::string s_text =
	    r_t_atom.s_chain + '/' + r_t_atom.s_residue_name + ' ' + std::to_string(r_t_atom.n_residue);
	if (r_t_atom.c_insertion != ' ')
		s_text += r_t_atom.c_insertion;
	return s_text + '/' + r_t_atom.s_atom;
}

std::string PointInput::s_PointName(size_t n_point) const
{
	// Atoms come before ids here, while s_Origin asks for ids first. The result is empty when
	// there are neither.
	if (!atoms.empty())
		return s_AtomText(atoms[n_point]);
	return ids.empty() ? std::string() : ids[n_point];
}

std::string PointInput::s_Origin(size_t n_frame, size_t n_point) const
{
	if (!ids.empty())
		return s_name + ": " + ids[n_point];
	// A line already singles out one frame, so the frame is added just to the atom or number form
	// below, and there only when the input has several.
	if (const size_t n_line = n_Line(n_frame, n_point))
		return s_name + ':' + std::to_string(n_line);
	const std::string s_origin =
	    s_name + ": " +
	    (atoms.empty() ? "point " + std::to_string(n_point) : s_AtomText(atoms[n_point]));
	return (n_frame_num > 1) ? s_origin + " of frame " + std::to_string(n_frame) : s_origin;
}

std::optional<PointFormat> t_FormatFor(const std::string &s_path, const ReadOptions &r_t_options)
{
	if (r_t_options.t_format)
		return r_t_options.t_format;
	return t_FormatOfExtension(s_ExtensionOf(s_path));
}

PointFormat t_FormatOfInput(const std::string &s_path, CInputBytes &r_bytes,
                            const ReadOptions &r_t_options)
{
	// Comes first because the bytes peeked at, and those the reader takes later from the same
	// input, have to be the uncompressed ones. It is needed even when the option or extension
	// settles the format.
	r_bytes.b_InflateGzip();
	const std::optional<PointFormat> t_format = t_FormatFor(s_path, r_t_options);
	return t_format ? *t_format : t_FormatOfBytes(r_bytes.s_Peek(n_recognised_size));
}

std::optional<PointFormat> t_SniffedFormat(const std::string &s_path,
                                           const ReadOptions &r_t_options)
{
	if (const std::optional<PointFormat> t_format = t_FormatFor(s_path, r_t_options))
		return t_format;
	// A named pipe is not even opened: a writer would lose what this took.
	struct stat t_stat;
	// "-" is no path to ask about and skips this test.
	if (s_path != "-" && stat(s_path.c_str(), &t_stat) == 0 && !S_ISREG(t_stat.st_mode))
		return std::nullopt;
	CInputBytes t_bytes(s_path);
	t_bytes.GiveBackStandardInput();
	return t_FormatOfInput(s_path, t_bytes, r_t_options);
}

void SetTextStyle(CPointReader &r_reader, const ReadOptions &r_t_options)
{
	if (r_t_options.t_style)
		r_reader.SetStyle(*r_t_options.t_style);
	if (r_t_options.b_decimal_comma)
		r_reader.ReadDecimalCommas();
}

void ReadText(std::unique_ptr<CInputBytes> p_bytes, const ReadOptions &r_t_options,
              PointInput &r_input)
{
	// Columns, id column and style are all set before the first b_Next, since they govern how
	// lines are read.
	CPointReader t_reader(std::make_unique<CTextLines>(std::move(p_bytes)));
	if (!r_t_options.s_columns.empty())
		t_reader.SelectColumns(t_ParseColumns(r_t_options.s_columns));
	if (!r_t_options.s_id_column.empty())
		t_reader.SelectIdColumn(r_t_options.s_id_column);
	SetTextStyle(t_reader, r_t_options);
	// Reserved once, after the first block, from the density of its points.
	constexpr size_t n_estimate_at = 4096;
	Vector3<double> v_point;
	while (t_reader.b_Next(v_point))
	{
		// The size passes 4096 once, so this runs at most once, and inputs of up to 4096 points do
		// without it.
		if (r_input.points.size() == n_estimate_at)
			r_input.points.reserve(n_PointEstimate(t_reader.n_RegularSize(), t_reader.n_Consumed(),
			                                       r_input.points.size()));
		r_input.points.push_back(v_point);
		NoteLine(r_input, t_reader.n_Line());
		// One id per point keeps ids in step with points, as ids[n_point] requires; without an id
		// column it stays empty.
		if (!r_t_options.s_id_column.empty())
			r_input.ids.push_back(t_reader.s_Id());
	}
	r_input.n_point_num = r_input.points.size();
	r_input.n_frame_num = 1;
}

namespace
{

PointInput t_ReadFrom(const std::string &s_path, std::unique_ptr<CInputBytes> p_bytes,
                      const ReadOptions &r_t_options)
{
	PointInput t_input;
	// Taken while p_bytes is still at hand; it is replaced and moved away below.
	t_input.s_name = p_bytes->s_Name();
	t_input.t_format = t_FormatOfInput(s_path, *p_bytes, r_t_options);

	// A format parsed whole, and a kept input, is parsed from the kept bytes.
	const FormatFacts &r_facts = r_FormatFacts(t_input.t_format);
	std::shared_ptr<InputSource> p_source;
	if (r_t_options.b_keep_source || r_facts.b_whole)
	{
		p_source = std::make_shared<InputSource>();
		p_source->t_options = r_t_options;
		// The settled format is stored, so parsing the kept bytes again need not work it out anew.
		p_source->t_options.t_format = t_input.t_format;
		p_bytes->ReadAll(p_source->s_bytes);
		// ReadAll has used up the first input, so a new one is laid over the kept bytes. p_source
		// has to outlive the Read below, which is also given a view of them.
		p_bytes = std::make_unique<CInputBytes>(t_input.s_name, p_source->s_bytes);
	}
	r_facts.Read(std::move(p_bytes),
	             p_source ? std::string_view(p_source->s_bytes) : std::string_view(), r_t_options,
	             t_input);
	if (t_input.points.empty())
		throw PointFileError(t_input.s_name, 0, 0, "no points");
	// Bytes held just for a format parsed whole are not handed on to the result.
	if (r_t_options.b_keep_source)
		t_input.p_source = std::move(p_source);
	return t_input;
}

} // namespace

// For input that is already open: s_path serves to choose the format, while the name in errors
// comes from p_bytes.
PointInput t_ReadBytesFrom(std::unique_ptr<CInputBytes> p_bytes, const std::string &s_path,
                           const ReadOptions &r_t_options)
{
	return t_ReadFrom(s_path, std::move(p_bytes), r_t_options);
}

PointInput t_ReadInput(const std::string &s_path, const ReadOptions &r_t_options)
{
	return t_ReadFrom(s_path, std::make_unique<CInputBytes>(s_path), r_t_options);
}

// The name doubles as the path, so "points.ply" picks the format by its extension although no file
// is opened.
PointInput t_ReadBytes(const std::string &s_name, std::string_view s_bytes,
                       const ReadOptions &r_t_options)
{
	return t_ReadFrom(s_name, std::make_unique<CInputBytes>(s_name, s_bytes), r_t_options);
}

} // namespace tarnwick
