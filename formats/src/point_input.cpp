// The reading layer's front: the format of an input, the one pass over it, the
// reader of that format, and the text formats' reader itself.
#include "tarnwick/point_input.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "formats.h"
#include "text_lines.h"

namespace tarnwick
{

using namespace feldspar;

namespace
{

struct FormatName
{
	const char *p_s_name;
	PointFormat t_format;
};

constexpr FormatName p_format_name[] = {{"text", PointFormat::Text}, {"csv", PointFormat::Text},
                                        {"xyz", PointFormat::XYZ},   {"ply", PointFormat::PLY},
                                        {"pdb", PointFormat::PDB},   {"mmcif", PointFormat::MMCIF},
                                        {"cif", PointFormat::MMCIF}, {"npy", PointFormat::NPY}};

struct Extension
{
	const char *p_s_extension;
	PointFormat t_format;
};

constexpr Extension p_extension[] = {
    {"txt", PointFormat::Text},    {"dat", PointFormat::Text}, {"csv", PointFormat::Text},
    {"tsv", PointFormat::Text},    {"xyz", PointFormat::XYZ},  {"ply", PointFormat::PLY},
    {"pdb", PointFormat::PDB},     {"ent", PointFormat::PDB},  {"cif", PointFormat::MMCIF},
    {"mmcif", PointFormat::MMCIF}, {"npy", PointFormat::NPY}};

// The extension of the path's last component, lower case; empty when it has none.
std::string s_ExtensionOf(const std::string &s_path)
{
	const size_t n_slash = s_path.rfind('/');
	const size_t n_dot = s_path.rfind('.');
	if (n_dot == std::string::npos || (n_slash != std::string::npos && n_dot < n_slash))
		return std::string();
	std::string s_extension = s_path.substr(n_dot + 1);
	for (char &c : s_extension)
		c = char(std::tolower(static_cast<unsigned char>(c)));
	return s_extension;
}

// By the magic of the binary formats; anything else is text.
PointFormat t_FormatOfBytes(std::string_view s_first)
{
	if (s_first.substr(0, 6) == "\x93NUMPY")
		return PointFormat::NPY;
	if (s_first.substr(0, 4) == "ply\n" || s_first.substr(0, 5) == "ply\r\n")
		return PointFormat::PLY;
	return PointFormat::Text;
}

bool b_IsStructure(PointFormat t_format)
{
	return t_format == PointFormat::PDB || t_format == PointFormat::MMCIF;
}

} // namespace

const char *p_s_FormatName(PointFormat t_format)
{
	for (const FormatName &r_name : p_format_name)
	{
		if (r_name.t_format == t_format)
			return r_name.p_s_name;
	}
	return "text";
}

std::optional<PointFormat> t_FormatNamed(std::string_view s_name)
{
	for (const FormatName &r_name : p_format_name)
	{
		if (s_name == r_name.p_s_name)
			return r_name.t_format;
	}
	return std::nullopt;
}

const char *p_s_FormatNames()
{
	return "text, csv, xyz, ply, pdb, mmcif, cif, npy";
}

void CheckReadOptions(const ReadOptions &r_t_options)
{
	if (!r_t_options.s_columns.empty())
		t_ParseColumns(r_t_options.s_columns);
	if (!r_t_options.s_select.empty())
		CheckSelection(r_t_options.s_select);
}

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
	if (p_after == run_first_point.begin())
		return 0;
	const size_t n_run = size_t(p_after - run_first_point.begin()) - 1;
	return run_first_line[n_run] + (n_index - run_first_point[n_run]);
}

std::string PointInput::s_Origin(size_t n_frame, size_t n_point) const
{
	if (const size_t n_line = n_Line(n_frame, n_point))
		return s_name + ':' + std::to_string(n_line);
	const std::string s_origin =
	    s_name + ": " +
	    (atoms.empty() ? "point " + std::to_string(n_point) : s_AtomLabel(atoms[n_point]));
	return (n_frame_num > 1) ? s_origin + " of frame " + std::to_string(n_frame) : s_origin;
}

std::optional<PointFormat> t_FormatFor(const std::string &s_path, const ReadOptions &r_t_options)
{
	if (r_t_options.t_format)
		return r_t_options.t_format;
	const std::string s_extension = s_ExtensionOf(s_path);
	for (const Extension &r_extension : p_extension)
	{
		if (s_extension == r_extension.p_s_extension)
			return r_extension.t_format;
	}
	return std::nullopt;
}

void ReadText(std::unique_ptr<CInputBytes> p_bytes, const ReadOptions &r_t_options,
              PointInput &r_input)
{
	CPointReader t_reader(std::make_unique<CTextLines>(std::move(p_bytes)));
	if (!r_t_options.s_columns.empty())
		t_reader.SelectColumns(t_ParseColumns(r_t_options.s_columns));
	// Reserved once, after the first block, from the density of its points.
	constexpr size_t n_estimate_at = 4096;
	Vector3<double> v_point;
	while (t_reader.b_Next(v_point))
	{
		if (r_input.points.size() == n_estimate_at)
			r_input.points.reserve(n_PointEstimate(t_reader.n_RegularSize(), t_reader.n_Consumed(),
			                                       r_input.points.size()));
		r_input.points.push_back(v_point);
		NoteLine(r_input, t_reader.n_Line());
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
	t_input.s_name = p_bytes->s_Name();
	const std::string_view s_first = p_bytes->s_Peek(8);
	if (s_first.substr(0, 2) == "\x1f\x8b")
		throw PointFileError(t_input.s_name, 0, 0,
		                     "compressed with gzip; decompress it first (zcat " + t_input.s_name +
		                         " | ... -)");
	const std::optional<PointFormat> t_format = t_FormatFor(s_path, r_t_options);
	t_input.t_format = t_format ? *t_format : t_FormatOfBytes(s_first);

	// Structures are parsed whole; a kept input is parsed from the kept bytes.
	std::shared_ptr<InputSource> p_source;
	if (r_t_options.b_keep_source || b_IsStructure(t_input.t_format))
	{
		p_source = std::make_shared<InputSource>();
		p_source->t_options = r_t_options;
		p_source->t_options.t_format = t_input.t_format;
		p_bytes->ReadAll(p_source->s_bytes);
		p_bytes = std::make_unique<CInputBytes>(t_input.s_name, p_source->s_bytes);
	}
	switch (t_input.t_format)
	{
		case PointFormat::Text:
			ReadText(std::move(p_bytes), r_t_options, t_input);
			break;
		case PointFormat::XYZ:
			ReadXYZ(std::move(p_bytes), t_input);
			break;
		case PointFormat::PLY:
			ReadPLY(std::move(p_bytes), t_input);
			break;
		case PointFormat::NPY:
			ReadNPY(*p_bytes, t_input);
			break;
		case PointFormat::PDB:
		case PointFormat::MMCIF:
			ReadStructure(p_source->s_bytes, r_t_options, t_input);
			break;
	}
	if (t_input.points.empty())
		throw PointFileError(t_input.s_name, 0, 0, "no points");
	if (r_t_options.b_keep_source)
		t_input.p_source = std::move(p_source);
	return t_input;
}

} // namespace

PointInput t_ReadInput(const std::string &s_path, const ReadOptions &r_t_options)
{
	return t_ReadFrom(s_path, std::make_unique<CInputBytes>(s_path), r_t_options);
}

PointInput t_ReadBytes(const std::string &s_name, std::string_view s_bytes,
                       const ReadOptions &r_t_options)
{
	return t_ReadFrom(s_name, std::make_unique<CInputBytes>(s_name, s_bytes), r_t_options);
}

} // namespace tarnwick
