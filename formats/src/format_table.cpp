// The table of formats, and the names, extensions and first bytes looked up in it.
#include "format_table.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "trajectory_frames.h"
#include "xyz_file.h"

namespace tarnwick
{

namespace
{

bool b_NumPyMagic(std::string_view s_first)
{
	return s_first.substr(0, 6) == "\x93NUMPY";
}

bool b_PlyMagic(std::string_view s_first)
{
	return s_first.substr(0, 4) == "ply\n" || s_first.substr(0, 5) == "ply\r\n";
}

// The lines the first bytes hold whole, without their ends, after a
// byte-order mark: all of them when the input ended within the first bytes.
std::vector<std::string_view> v_FirstLines(std::string_view s_first)
{
	const bool b_whole = s_first.size() < n_recognised_size;
	if (s_first.substr(0, 3) == "\xef\xbb\xbf")
		s_first.remove_prefix(3);
	std::vector<std::string_view> lines;
	while (!s_first.empty())
	{
		const size_t n_end = s_first.find('\n');
		if (n_end == std::string_view::npos && !b_whole)
			break;
		std::string_view s_line = s_first.substr(0, n_end);
		if (!s_line.empty() && s_line.back() == '\r')
			s_line.remove_suffix(1);
		lines.push_back(s_line);
		s_first.remove_prefix(n_end == std::string_view::npos ? s_first.size() : n_end + 1);
	}
	return lines;
}

bool b_BlankLine(std::string_view s_line)
{
	return s_line.find_first_not_of(" \t") == std::string_view::npos;
}

// PDB by its records: the first lines that are not blank (up to eight) each
// begin with a record name in columns 1-6, as "HEADER", "REMARK", "CRYST1",
// "MODEL ", "ATOM  " and "HETATM" do; a table's header and its numbers do not.
bool b_PdbRecords(std::string_view s_first)
{
	static constexpr std::string_view p_s_record[] = {
	    "HEADER", "OBSLTE", "TITLE ", "SPLIT ", "CAVEAT", "COMPND", "SOURCE", "KEYWDS", "EXPDTA",
	    "NUMMDL", "MDLTYP", "AUTHOR", "REVDAT", "SPRSDE", "JRNL  ", "REMARK", "DBREF ", "DBREF1",
	    "DBREF2", "SEQADV", "SEQRES", "MODRES", "HET   ", "HETNAM", "HETSYN", "FORMUL", "HELIX ",
	    "SHEET ", "SSBOND", "LINK  ", "CISPEP", "SITE  ", "CRYST1", "ORIGX1", "ORIGX2", "ORIGX3",
	    "SCALE1", "SCALE2", "SCALE3", "MTRIX1", "MTRIX2", "MTRIX3", "MODEL ", "ATOM  ", "ANISOU",
	    "TER   ", "HETATM", "ENDMDL", "CONECT", "MASTER", "END   "};
	size_t n_record_num = 0;
	for (const std::string_view s_line : v_FirstLines(s_first))
	{
		if (b_BlankLine(s_line))
			continue;
		std::string s_name(s_line.substr(0, 6));
		s_name.resize(6, ' ');
		for (char &c : s_name)
			c = char(std::toupper(static_cast<unsigned char>(c)));
		if (std::find(std::begin(p_s_record), std::end(p_s_record), s_name) == std::end(p_s_record))
			return false;
		if (++n_record_num == 8)
			break;
	}
	return n_record_num > 0;
}

// mmCIF by its first line that is neither blank nor a comment: "data_NAME".
bool b_CifData(std::string_view s_first)
{
	for (std::string_view s_line : v_FirstLines(s_first))
	{
		s_line.remove_prefix(std::min(s_line.size(), s_line.find_first_not_of(" \t")));
		if (s_line.empty() || s_line[0] == '#')
			continue;
		std::string s_word(s_line.substr(0, 5));
		for (char &c : s_word)
			c = char(std::tolower(static_cast<unsigned char>(c)));
		return s_word == "data_";
	}
	return false;
}

// GRO by its layout: a title, the atom count alone on the second line, and
// (when the first bytes hold it) a first atom line of residue number, names
// and atom number in columns 1-20, then three coordinates whose decimal
// points stand the same width apart, as GROMACS writes them.
bool b_GroLayout(std::string_view s_first)
{
	const std::vector<std::string_view> lines = v_FirstLines(s_first);
	if (lines.size() < 2)
		return false;
	const std::string_view s_count =
	    lines[1].substr(std::min(lines[1].size(), lines[1].find_first_not_of(" \t")));
	const size_t n_digits = s_count.find_first_not_of("0123456789");
	if (s_count.empty() || n_digits == 0 ||
	    (n_digits != std::string_view::npos && !b_BlankLine(s_count.substr(n_digits))))
		return false;
	if (lines.size() < 3)
		return true;
	const std::string_view s_atom = lines[2];
	auto b_Number = [&](size_t n_begin) {
		return s_atom.substr(n_begin, 5).find_first_not_of(" 0123456789") == std::string_view::npos;
	};
	if (s_atom.size() < 44 || !b_Number(0) || !b_Number(15))
		return false;
	const size_t n_point1 = s_atom.find('.', 20), n_point2 = s_atom.find('.', n_point1 + 1),
	             n_point3 = s_atom.find('.', n_point2 + 1);
	return n_point3 != std::string_view::npos && n_point2 - n_point1 == n_point3 - n_point2 &&
	       n_point2 - n_point1 >= 5;
}

// The readers as the table calls them.
void ReadTextInput(std::unique_ptr<CInputBytes> p_bytes, std::string_view,
                   const ReadOptions &r_t_options, PointInput &r_input)
{
	ReadText(std::move(p_bytes), r_t_options, r_input);
}

void ReadXYZInput(std::unique_ptr<CInputBytes> p_bytes, std::string_view, const ReadOptions &,
                  PointInput &r_input)
{
	ReadXYZ(std::move(p_bytes), r_input);
}

void ReadPLYInput(std::unique_ptr<CInputBytes> p_bytes, std::string_view, const ReadOptions &,
                  PointInput &r_input)
{
	ReadPLY(std::move(p_bytes), r_input);
}

void ReadNPYInput(std::unique_ptr<CInputBytes> p_bytes, std::string_view, const ReadOptions &,
                  PointInput &r_input)
{
	ReadNPY(*p_bytes, r_input);
}

void ReadStructureInput(std::unique_ptr<CInputBytes>, std::string_view s_whole,
                        const ReadOptions &r_t_options, PointInput &r_input)
{
	ReadStructure(s_whole, r_t_options, r_input);
}

// The trajectories' first bytes: DCD's first record of 84 bytes with "CORD"
// in either byte order, the XDR magics of XTC (1995, 2023) and TRR (1993), the
// classic NetCDF headers and HDF5's signature under NetCDF-4.
bool b_DcdMagic(std::string_view s_first)
{
	using namespace std::string_view_literals;
	return (s_first.substr(0, 4) == "\x54\0\0\0"sv || s_first.substr(0, 4) == "\0\0\0\x54"sv) &&
	       s_first.substr(4, 4) == "CORD";
}

bool b_XtcMagic(std::string_view s_first)
{
	using namespace std::string_view_literals;
	return s_first.substr(0, 4) == "\0\0\x07\xcb"sv || s_first.substr(0, 4) == "\0\0\x07\xe7"sv;
}

bool b_TrrMagic(std::string_view s_first)
{
	using namespace std::string_view_literals;
	return s_first.substr(0, 4) == "\0\0\x07\xc9"sv;
}

bool b_NetCDFMagic(std::string_view s_first)
{
	using namespace std::string_view_literals;
	return s_first.substr(0, 4) == "CDF\x01"sv || s_first.substr(0, 4) == "CDF\x02"sv ||
	       s_first.substr(0, 4) == "CDF\x05"sv || s_first.substr(0, 8) == "\x89HDF\r\n\x1a\n"sv;
}

// A format read frame by frame, read whole through its frame source: its own
// table line's. NetCDF reads the bytes from memory here, not by a path.
template <PointFormat t_format>
void ReadFramesInput(std::unique_ptr<CInputBytes> p_bytes, std::string_view, const ReadOptions &,
                     PointInput &r_input);

// In the enumeration's order; text, recognising nothing, is what is left.
// clang-format off
constexpr FormatFacts p_format_facts[] = {
	// format             name      other    extensions                    first bytes    whole  reader                               writer       new points      frames
	{PointFormat::Text,   "text",   "csv",   {"txt", "dat", "csv", "tsv"}, nullptr,       false, ReadTextInput,                       WriteText,   WriteNewText,   nullptr},
	{PointFormat::XYZ,    "xyz",    nullptr, {"xyz"},                      nullptr,       false, ReadXYZInput,                        WriteXYZ,    WriteNewXYZ,    p_OpenXYZ},
	{PointFormat::PLY,    "ply",    nullptr, {"ply"},                      b_PlyMagic,    false, ReadPLYInput,                        WritePLY,    WriteNewPLY,    nullptr},
	{PointFormat::PDB,    "pdb",    nullptr, {"pdb", "ent"},               b_PdbRecords,  true,  ReadStructureInput,                  WritePDB,    WriteNewPDB,    nullptr},
	{PointFormat::MMCIF,  "mmcif",  "cif",   {"cif", "mmcif"},             b_CifData,     true,  ReadStructureInput,                  WriteMMCIF,  WriteNewMMCIF,  nullptr},
	{PointFormat::NPY,    "npy",    nullptr, {"npy"},                      b_NumPyMagic,  false, ReadNPYInput,                        WriteNPY,    WriteNewNPY,    nullptr},
	{PointFormat::DCD,    "dcd",    nullptr, {"dcd"},                      b_DcdMagic,    false, ReadFramesInput<PointFormat::DCD>,    WriteDCD,    WriteNewDCD,    p_OpenDCD},
	{PointFormat::XTC,    "xtc",    nullptr, {"xtc"},                      b_XtcMagic,    false, ReadFramesInput<PointFormat::XTC>,    WriteXTC,    WriteNewXTC,    p_OpenXTC},
	{PointFormat::TRR,    "trr",    nullptr, {"trr"},                      b_TrrMagic,    false, ReadFramesInput<PointFormat::TRR>,    WriteTRR,    WriteNewTRR,    p_OpenTRR},
	{PointFormat::NetCDF, "netcdf", "nc",    {"nc", "ncdf"},               b_NetCDFMagic, false, ReadFramesInput<PointFormat::NetCDF>, WriteNetCDF, WriteNewNetCDF, p_OpenNetCDF},
	{PointFormat::GRO,    "gro",    nullptr, {"gro"},                      b_GroLayout,   false, ReadGRO,                             WriteGRO,    WriteNewGRO,    p_OpenGRO},
};
// clang-format on

constexpr bool b_InEnumerationOrder()
{
	for (size_t i = 0; i < std::size(p_format_facts); ++i)
	{
		if (size_t(p_format_facts[i].t_format) != i)
			return false;
	}
	return true;
}

static_assert(std::size(p_format_facts) == n_format_num,
              "every format of PointFormat needs its line in the table of formats");
static_assert(b_InEnumerationOrder(), "the table of formats lists them in PointFormat's order");

template <PointFormat t_format>
void ReadFramesInput(std::unique_ptr<CInputBytes> p_bytes, std::string_view, const ReadOptions &,
                     PointInput &r_input)
{
	ReadAllFrames(*p_format_facts[size_t(t_format)].p_OpenFrames(std::move(p_bytes), std::string()),
	              r_input);
}

} // namespace

const FormatFacts &r_FormatFacts(PointFormat t_format)
{
	if (size_t(t_format) >= n_format_num)
		throw std::logic_error("not a format: " + std::to_string(int(t_format)));
	return p_format_facts[size_t(t_format)];
}

std::optional<PointFormat> t_FormatOfExtension(std::string_view s_extension)
{
	for (const FormatFacts &r_facts : p_format_facts)
	{
		for (const std::string_view s_its : r_facts.p_s_extension)
		{
			if (!s_its.empty() && s_its == s_extension)
				return r_facts.t_format;
		}
	}
	return std::nullopt;
}

PointFormat t_FormatOfBytes(std::string_view s_first)
{
	for (const FormatFacts &r_facts : p_format_facts)
	{
		if (r_facts.b_Recognises && r_facts.b_Recognises(s_first))
			return r_facts.t_format;
	}
	return PointFormat::Text;
}

const char *p_s_FormatName(PointFormat t_format)
{
	return r_FormatFacts(t_format).p_s_name;
}

std::optional<PointFormat> t_FormatNamed(std::string_view s_name)
{
	for (const FormatFacts &r_facts : p_format_facts)
	{
		if (s_name == r_facts.p_s_name ||
		    (r_facts.p_s_other_name && s_name == r_facts.p_s_other_name))
			return r_facts.t_format;
	}
	return std::nullopt;
}

const char *p_s_FormatNames()
{
	static const std::string s_names = []
	{
		std::string s;
		for (const FormatFacts &r_facts : p_format_facts)
		{
			for (const char *p_s_name : {r_facts.p_s_name, r_facts.p_s_other_name})
			{
				if (p_s_name)
					s += (s.empty() ? "" : ", ") + std::string(p_s_name);
			}
		}
		return s;
	}();
	return s_names.c_str();
}

} // namespace tarnwick
