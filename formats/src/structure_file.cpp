// PDB and mmCIF through gemmi: the records checked for intact coordinates
// first (gemmi reads a damaged number as whatever its prefix says), then the
// structure, then the selected atoms of each model as the frames. A PDB file
// gemmi refuses is read again from the fixed columns of its atom records.
// Debian packages gemmi without its bundled printf; std::snprintf stands in.
#define USE_STD_SNPRINTF
#include "structure_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gemmi/cif.hpp>
#include <gemmi/mmcif.hpp>
#include <gemmi/pdb.hpp>
#include <gemmi/select.hpp>
#include <gemmi/to_cif.hpp>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "formats.h"
#include "text_fields.h"
#include "text_lines.h"

namespace tarnwick
{

using namespace feldspar;

namespace
{

std::string_view s_WithoutMark(std::string_view s_text)
{
	if (s_text.substr(0, 3) == "\xef\xbb\xbf")
		s_text.remove_prefix(3);
	return s_text;
}

std::string s_Trimmed(std::string_view s_text)
{
	while (!s_text.empty() && b_IsBlank(s_text.front()))
		s_text.remove_prefix(1);
	while (!s_text.empty() && b_IsBlank(s_text.back()))
		s_text.remove_suffix(1);
	return std::string(s_text);
}

bool b_RecordIs(std::string_view s_line, const char *p_s_record)
{
	const size_t n = std::strlen(p_s_record);
	if (s_line.size() < n)
		return false;
	for (size_t i = 0; i < n; ++i)
	{
		if (std::toupper(static_cast<unsigned char>(s_line[i])) != p_s_record[i])
			return false;
	}
	return true;
}

// As gemmi tells them: the first four letters, in any case.
bool b_IsAtomRecord(std::string_view s_line)
{
	return b_RecordIs(s_line, "ATOM") || b_RecordIs(s_line, "HETA");
}

bool b_IsEndRecord(std::string_view s_line)
{
	return b_RecordIs(s_line, "END") && (s_line.size() == 3 || b_IsBlank(s_line[3]));
}

// The lines of a PDB text up to its END record, and the fixed columns of its records.
class CPdbLines
{
public:
	CPdbLines(const std::string &s_name, std::string_view s_text) : m_t_lines(s_name, s_text) {}

	bool b_Next(std::string_view &r_s_line)
	{
		if (m_b_ended || !m_t_lines.b_Next(r_s_line))
			return false;
		m_b_ended = b_IsEndRecord(r_s_line);
		return !m_b_ended;
	}

	// "ATOM record" or "HETATM record", for messages.
	static std::string s_RecordName(std::string_view s_line)
	{
		return s_Trimmed(s_line.substr(0, 6)) + " record";
	}

	// The coordinates of an atom record, columns 31-38, 39-46 and 47-54.
	void ReadCoordinates(std::string_view s_line, double (&p_value)[3]) const
	{
		if (s_line.size() < 54)
			m_t_lines.Fail(s_line.size() + 1, s_RecordName(s_line) +
			                                      ": the line ends before the coordinates "
			                                      "(columns 31-54)");
		for (int k = 0; k < 3; ++k)
		{
			const std::string_view s_field = s_line.substr(30 + 8 * k, 8);
			size_t n_first = 0;
			while (n_first < s_field.size() && s_field[n_first] == ' ')
				++n_first;
			const std::string s_problem = s_CoordinateProblem(s_Trimmed(s_field), p_value[k]);
			if (!s_problem.empty())
				m_t_lines.Fail(31 + 8 * k + (n_first < 8 ? n_first : 0),
				               s_RecordName(s_line) + ": " + "xyz"[k] + " (columns " +
				                   std::to_string(31 + 8 * k) + "-" + std::to_string(38 + 8 * k) +
				                   "): " + s_problem);
		}
	}
	[[noreturn]] void Fail(size_t n_column, const std::string &s_problem) const
	{
		m_t_lines.Fail(n_column, s_problem);
	}

private:
	CTextLines m_t_lines;
	bool m_b_ended = false;
};

// The text as gemmi's PDB reader may take it. This gemmi reads past the end
// of a connection record (SSBOND, LINK, CISPEP) shorter than its columns, and
// takes a NUL byte for the end of a line; so NUL bytes become blanks and such
// records are padded with blanks to 80 columns. Empty when nothing needs it.
std::string s_SafeForGemmi(std::string_view s_text)
{
	// Calls on_line(line, its end) for every line, CR and LF in the end.
	auto ForEachLine = [s_text](auto on_line)
	{
		for (size_t n_begin = 0; n_begin < s_text.size();)
		{
			size_t n_end = s_text.find('\n', n_begin);
			n_end = (n_end == std::string_view::npos) ? s_text.size() : n_end + 1;
			size_t n_length = n_end - n_begin;
			while (n_length && (s_text[n_begin + n_length - 1] == '\n' ||
			                    s_text[n_begin + n_length - 1] == '\r'))
				--n_length;
			on_line(s_text.substr(n_begin, n_length),
			        s_text.substr(n_begin + n_length, n_end - n_begin - n_length));
			n_begin = n_end;
		}
	};
	auto b_ShortConnection = [](std::string_view s_line)
	{
		return s_line.size() < 80 && (b_RecordIs(s_line, "SSBO") || b_RecordIs(s_line, "LINK") ||
		                              b_RecordIs(s_line, "CISP"));
	};
	bool b_needed = s_text.find('\0') != std::string_view::npos;
	ForEachLine([&](std::string_view s_line, std::string_view)
	            { b_needed |= b_ShortConnection(s_line); });
	std::string s_safe;
	if (!b_needed)
		return s_safe;
	s_safe.reserve(s_text.size() + s_text.size() / 8);
	ForEachLine(
	    [&](std::string_view s_line, std::string_view s_end)
	    {
		    const size_t n_start = s_safe.size();
		    s_safe.append(s_line);
		    std::replace(s_safe.begin() + std::ptrdiff_t(n_start), s_safe.end(), '\0', ' ');
		    if (b_ShortConnection(s_line))
			    s_safe.append(80 - s_line.size(), ' ');
		    s_safe.append(s_end);
	    });
	return s_safe;
}

// Every atom record's coordinates are numbers float can hold.
void CheckPdbCoordinates(const std::string &s_name, std::string_view s_text)
{
	CPdbLines t_lines(s_name, s_text);
	std::string_view s_line;
	double p_value[3];
	while (t_lines.b_Next(s_line))
	{
		if (b_IsAtomRecord(s_line))
			t_lines.ReadCoordinates(s_line, p_value);
	}
}

// The columns first to last (1-based) of a record, shorter where the line ends.
std::string_view s_Columns(std::string_view s_line, size_t n_first, size_t n_last)
{
	if (s_line.size() < n_first)
		return std::string_view();
	return s_line.substr(n_first - 1, n_last - n_first + 1);
}

// The structure as the fixed columns of MODEL, ATOM, HETATM and ENDMDL say,
// for a file gemmi refuses; atoms in a row with the same residue are one residue.
gemmi::Structure t_FixedColumnStructure(const std::string &s_name, std::string_view s_text)
{
	gemmi::Structure t_structure;
	t_structure.name = s_name;
	CPdbLines t_lines(s_name, s_text);
	std::string_view s_line;
	bool b_in_model = false;
	gemmi::Chain *p_chain = nullptr;
	gemmi::Residue *p_residue = nullptr;
	while (t_lines.b_Next(s_line))
	{
		if (b_RecordIs(s_line, "MODEL"))
		{
			t_structure.models.emplace_back(std::to_string(t_structure.models.size() + 1));
			b_in_model = true;
			p_chain = nullptr;
			continue;
		}
		if (b_RecordIs(s_line, "ENDMDL"))
		{
			b_in_model = false;
			continue;
		}
		if (!b_IsAtomRecord(s_line))
			continue;
		double p_value[3];
		t_lines.ReadCoordinates(s_line, p_value);
		if (!b_in_model)
		{
			t_structure.models.emplace_back(std::to_string(t_structure.models.size() + 1));
			b_in_model = true;
			p_chain = nullptr;
		}
		gemmi::Model &r_model = t_structure.models.back();
		const std::string s_chain = s_Trimmed(s_Columns(s_line, 21, 22));
		if (!p_chain || p_chain->name != s_chain)
		{
			r_model.chains.emplace_back(s_chain);
			p_chain = &r_model.chains.back();
			p_residue = nullptr;
		}
		const std::string s_number = s_Trimmed(s_Columns(s_line, 23, 26));
		int n_number = 0;
		const std::from_chars_result t_result =
		    std::from_chars(s_number.data(), s_number.data() + s_number.size(), n_number);
		if (s_number.empty() || t_result.ptr != s_number.data() + s_number.size())
			t_lines.Fail(23, CPdbLines::s_RecordName(s_line) +
			                     ": residue number (columns 23-26): expected a number, found " +
			                     s_Quoted(s_number));
		const char c_insertion = (s_line.size() > 26) ? s_line[26] : ' ';
		const std::string s_residue = s_Trimmed(s_Columns(s_line, 18, 20));
		if (!p_residue || p_residue->seqid.num.value != n_number ||
		    p_residue->seqid.icode != c_insertion || p_residue->name != s_residue)
		{
			gemmi::ResidueId t_id;
			t_id.seqid = gemmi::SeqId(n_number, c_insertion);
			t_id.name = s_residue;
			p_chain->residues.emplace_back(t_id);
			p_residue = &p_chain->residues.back();
		}
		gemmi::Atom t_atom;
		const std::string_view s_atom_name = s_Columns(s_line, 13, 16);
		t_atom.name = s_Trimmed(s_atom_name);
		t_atom.altloc = (s_line[16] == ' ') ? '\0' : s_line[16];
		t_atom.pos = gemmi::Position(p_value[0], p_value[1], p_value[2]);
		// The element's columns, else the name's alignment: " CA " is carbon, "CA  " calcium.
		const std::string s_element = s_Trimmed(s_Columns(s_line, 77, 78));
		if (!s_element.empty())
			t_atom.element = gemmi::Element(s_element);
		else if (s_atom_name[0] == ' ' || std::isdigit(static_cast<unsigned char>(s_atom_name[0])))
			t_atom.element = gemmi::Element(std::string(1, s_atom_name[1]));
		else
			t_atom.element = gemmi::Element(std::string(s_atom_name.substr(0, 2)));
		p_residue->atoms.push_back(t_atom);
	}
	return t_structure;
}

// The first block with atoms, else the first.
gemmi::cif::Block &r_AtomBlock(gemmi::cif::Document &r_t_document)
{
	for (gemmi::cif::Block &r_block : r_t_document.blocks)
	{
		if (r_block.find("_atom_site.", {"Cartn_x"}).ok())
			return r_block;
	}
	return r_t_document.blocks.front();
}

gemmi::cif::Document t_ParseCif(const std::string &s_name, std::string_view s_text)
{
	try
	{
		gemmi::cif::Document t_document =
		    gemmi::cif::read_memory(s_text.data(), s_text.size(), s_name.c_str());
		if (t_document.blocks.empty())
			throw PointFileError(s_name, 0, 0, "no data block");
		return t_document;
	}
	catch (const tao::pegtl::parse_error &r_error)
	{
		const tao::pegtl::position &r_place = r_error.positions().front();
		throw PointFileError(s_name, r_place.line, r_place.column, std::string(r_error.message()));
	}
	catch (const PointFileError &)
	{
		throw;
	}
	catch (const std::exception &r_error)
	{
		throw PointFileError(s_name, 0, 0, r_error.what());
	}
}

// A coordinate's text without the standard uncertainty some writers append: "1.234(5)".
std::string_view s_WithoutUncertainty(std::string_view s_value)
{
	if (!s_value.empty() && s_value.back() == ')')
	{
		const size_t n_open = s_value.rfind('(');
		if (n_open != std::string_view::npos)
			return s_value.substr(0, n_open);
	}
	return s_value;
}

// Every row of _atom_site has coordinates float can hold.
void CheckCifCoordinates(const std::string &s_name, gemmi::cif::Block &r_block)
{
	gemmi::cif::Table t_table =
	    r_block.find("_atom_site.", {"Cartn_x", "Cartn_y", "Cartn_z", "?id"});
	if (!t_table.ok())
		throw PointFileError(s_name, 0, 0, "no _atom_site table with Cartn_x, Cartn_y and Cartn_z");
	size_t n_row = 0;
	for (const gemmi::cif::Table::Row t_row : t_table)
	{
		for (int k = 0; k < 3; ++k)
		{
			double f_value;
			const std::string &s_raw = t_row[size_t(k)];
			const std::string s_problem = s_CoordinateProblem(s_WithoutUncertainty(s_raw), f_value);
			if (s_problem.empty())
				continue;
			const std::string s_row =
			    t_row.has(3) ? "id " + t_row[3] : "row " + std::to_string(n_row + 1);
			throw PointFileError(s_name, 0, 0,
			                     "_atom_site " + s_row + ": Cartn_" + "xyz"[k] + ": " + s_problem);
		}
		++n_row;
	}
}

bool b_IsCAlpha(const gemmi::Atom &r_t_atom)
{
	return r_t_atom.name == "CA" && r_t_atom.element == gemmi::El::C;
}

// gemmi's selection, except that a single residue number ("//A/10/CA") is
// that residue alone: this gemmi reads it as the open range from it on, which
// no user means; "10-" still says that.
gemmi::Selection t_SelectionOf(const std::string &s_select)
{
	gemmi::Selection t_selection(s_select);
	if (!t_selection.from_seqid.empty() && t_selection.to_seqid.empty() &&
	    s_select.find('-') == std::string::npos)
		t_selection.to_seqid = t_selection.from_seqid;
	return t_selection;
}

// The selected atoms of each selected model, as frames; the first of the
// atoms that share an identity (alternate locations) is taken.
void CollectFrames(const gemmi::Structure &r_t_structure, const ReadOptions &r_t_options,
                   PointInput &r_input)
{
	std::optional<gemmi::Selection> t_selection;
	if (!r_t_options.s_select.empty())
		t_selection.emplace(t_SelectionOf(r_t_options.s_select));
	std::unordered_set<std::string> seen;
	size_t n_alternate_num = 0;
	const gemmi::Model *p_first_model = nullptr;
	for (size_t n_model = 0; n_model < r_t_structure.models.size(); ++n_model)
	{
		const gemmi::Model &r_model = r_t_structure.models[n_model];
		if (t_selection && !t_selection->matches(r_model))
			continue;
		seen.clear();
		size_t n_atom = 0;
		for (const gemmi::Chain &r_chain : r_model.chains)
		{
			if (t_selection && !t_selection->matches(r_chain))
				continue;
			for (const gemmi::Residue &r_residue : r_chain.residues)
			{
				if (t_selection && !t_selection->matches(r_residue))
					continue;
				for (const gemmi::Atom &r_atom : r_residue.atoms)
				{
					if ((t_selection && !t_selection->matches(r_atom)) ||
					    (r_t_options.b_ca && !b_IsCAlpha(r_atom)))
						continue;
					if (!seen.insert(s_IdentityKey(r_chain.name, r_residue.seqid.num.value,
					                               r_residue.seqid.icode, r_atom.name))
					         .second)
					{
						n_alternate_num += !p_first_model;
						continue;
					}
					const AtomId t_id{r_chain.name, r_residue.seqid.num.value,
					                  r_residue.seqid.icode, r_atom.name, r_residue.name};
					if (!p_first_model)
						r_input.atoms.push_back(t_id);
					else if (n_atom >= r_input.atoms.size() ||
					         s_AtomLabel(t_id) != s_AtomLabel(r_input.atoms[n_atom]))
						throw PointFileError(
						    r_input.s_name, 0, 0,
						    "model " + r_model.name + ": atom " + std::to_string(n_atom + 1) +
						        " is " + s_AtomLabel(t_id) + ", but " +
						        ((n_atom < r_input.atoms.size())
						             ? "in model " + p_first_model->name + " it is " +
						                   s_AtomLabel(r_input.atoms[n_atom])
						             : "model " + p_first_model->name + " has only " +
						                   std::to_string(r_input.atoms.size()) + " atoms"));
					r_input.points.push_back(
					    Vector3<double>(r_atom.pos.x, r_atom.pos.y, r_atom.pos.z));
					++n_atom;
				}
			}
		}
		if (!p_first_model && n_atom == 0)
			break; // the first model decides; said below
		if (p_first_model && n_atom != r_input.atoms.size())
			throw PointFileError(r_input.s_name, 0, 0,
			                     "model " + r_model.name + " has " + std::to_string(n_atom) +
			                         " atoms selected, but model " + p_first_model->name + " has " +
			                         std::to_string(r_input.atoms.size()));
		if (!p_first_model)
			p_first_model = &r_model;
		r_input.frame_models.push_back(n_model);
		++r_input.n_frame_num;
	}
	if (r_input.atoms.empty())
	{
		const std::string s_selection = "the selection " + s_Quoted(r_t_options.s_select);
		throw PointFileError(
		    r_input.s_name, 0, 0,
		    r_t_options.b_ca
		        ? (r_t_options.s_select.empty() ? "no C-alpha atom"
		                                        : "no C-alpha atom in " + s_selection)
		        : (r_t_options.s_select.empty() ? "no atoms" : s_selection + " matches no atom"));
	}
	r_input.n_point_num = r_input.atoms.size();
	if (n_alternate_num)
		r_input.warnings.push_back(r_input.s_name + ": " + std::to_string(n_alternate_num) +
		                           (n_alternate_num == 1 ? " atom at an alternate location"
		                                                 : " atoms at alternate locations") +
		                           " left out (the first location of each atom is taken)");
}

} // namespace

void CheckSelection(const std::string &s_select)
{
	try
	{
		t_SelectionOf(s_select);
	}
	catch (const std::exception &r_error)
	{
		throw std::invalid_argument(std::string(r_error.what()));
	}
}

void ReadStructure(std::string_view s_bytes, const ReadOptions &r_t_options, PointInput &r_input)
{
	const std::string_view s_text = s_WithoutMark(s_bytes);
	gemmi::Structure t_structure;
	if (r_input.t_format == PointFormat::PDB)
	{
		CheckPdbCoordinates(r_input.s_name, s_text);
		try
		{
			const std::string s_safe = s_SafeForGemmi(s_text);
			const std::string_view s_for_gemmi = s_safe.empty() ? s_text : s_safe;
			t_structure =
			    gemmi::read_pdb_from_memory(s_for_gemmi.data(), s_for_gemmi.size(), r_input.s_name);
		}
		catch (const std::exception &r_error)
		{
			t_structure = t_FixedColumnStructure(r_input.s_name, s_text);
			r_input.warnings.push_back(
			    r_input.s_name +
			    ": read from the fixed columns of its ATOM and HETATM records, "
			    "as the PDB reader refused it: " +
			    r_error.what());
		}
	}
	else
	{
		gemmi::cif::Document t_document = t_ParseCif(r_input.s_name, s_text);
		gemmi::cif::Block &r_block = r_AtomBlock(t_document);
		CheckCifCoordinates(r_input.s_name, r_block);
		try
		{
			t_structure = gemmi::make_structure_from_block(r_block);
		}
		catch (const std::exception &r_error)
		{
			throw PointFileError(r_input.s_name, 0, 0, r_error.what());
		}
	}
	CollectFrames(t_structure, r_t_options, r_input);
}

namespace
{

// "%.*f" of a number that must fit n_width columns.
bool b_FormatFixed(char *p_s_out, size_t n_width, int n_decimals, double f_value)
{
	char p_s_buffer[64];
	const int n_length =
	    std::snprintf(p_s_buffer, sizeof(p_s_buffer), "%*.*f", int(n_width), n_decimals, f_value);
	if (n_length < 0 || size_t(n_length) > n_width)
		return false;
	std::memcpy(p_s_out, p_s_buffer, n_width);
	return true;
}

// The turned tensor: s^2 R U R^T for the motion's rotation R and scale s.
Eigen::Matrix3d t_Turned(const Eigen::Matrix3d &r_t_U, const Motion &r_t_motion)
{
	return r_t_motion.f_scale * r_t_motion.f_scale *
	       (r_t_motion.t_rotation * r_t_U * r_t_motion.t_rotation.transpose());
}

// The number as its text was written: as many decimals or significant digits.
std::string s_LikeText(double f_value, std::string_view s_text)
{
	NumberStyle t_style;
	t_style.Note(s_WithoutUncertainty(s_text));
	return t_style.s_Format(f_value);
}

} // namespace

void WriteMovedPDB(std::ostream &r_out, const std::string &s_name, std::string_view s_text,
                   const CFrameMotions &r_motions)
{
	CPdbLines t_lines(s_name, s_text);
	std::string_view s_line;
	const char *p_copied = s_text.data(); // what is written already
	auto Copy = [&](const char *p_end)
	{
		r_out.write(p_copied, p_end - p_copied);
		p_copied = p_end;
	};
	// The models counted as the readers count them.
	size_t n_model_num = 0;
	bool b_in_model = false;
	while (t_lines.b_Next(s_line))
	{
		if (b_RecordIs(s_line, "MODEL"))
		{
			++n_model_num;
			b_in_model = true;
			continue;
		}
		if (b_RecordIs(s_line, "ENDMDL"))
		{
			b_in_model = false;
			continue;
		}
		if (b_IsAtomRecord(s_line) && !b_in_model)
		{
			++n_model_num;
			b_in_model = true;
		}
		const Motion &r_t_motion = r_motions.r_Of(std::max<size_t>(n_model_num, 1) - 1);
		if (b_IsAtomRecord(s_line))
		{
			double p_value[3];
			t_lines.ReadCoordinates(s_line, p_value);
			const Eigen::Vector3d v_moved =
			    r_t_motion.v_Apply(Eigen::Vector3d(p_value[0], p_value[1], p_value[2]));
			char p_s_columns[24];
			for (int k = 0; k < 3; ++k)
			{
				if (!b_FormatFixed(p_s_columns + 8 * k, 8, 3, v_moved[k]))
					t_lines.Fail(31 + 8 * k, CPdbLines::s_RecordName(s_line) + ": the moved " +
					                             "xyz"[k] + " does not fit columns " +
					                             std::to_string(31 + 8 * k) + "-" +
					                             std::to_string(38 + 8 * k));
			}
			Copy(s_line.data() + 30);
			r_out.write(p_s_columns, 24);
			p_copied += 24;
		}
		else if (b_RecordIs(s_line, "ANISOU") && s_line.size() >= 70)
		{
			// U11 U22 U33 U12 U13 U23 in units of 1e-4 square angstroms, columns 29-70.
			static constexpr int p_n_row[6] = {0, 1, 2, 0, 0, 1},
			                     p_n_column[6] = {0, 1, 2, 1, 2, 2};
			Eigen::Matrix3d t_U;
			for (int n = 0; n < 6; ++n)
			{
				const std::string s_field = s_Trimmed(s_line.substr(28 + 7 * n, 7));
				int n_value = 0;
				const std::from_chars_result t_result =
				    std::from_chars(s_field.data(), s_field.data() + s_field.size(), n_value);
				if (s_field.empty() || t_result.ptr != s_field.data() + s_field.size())
					t_lines.Fail(29 + 7 * n, "ANISOU record: expected a whole number, found " +
					                             s_Quoted(s_field));
				t_U(p_n_row[n], p_n_column[n]) = t_U(p_n_column[n], p_n_row[n]) = n_value;
			}
			const Eigen::Matrix3d t_moved = t_Turned(t_U, r_t_motion);
			char p_s_columns[42];
			for (int n = 0; n < 6; ++n)
			{
				if (!b_FormatFixed(p_s_columns + 7 * n, 7, 0,
				                   std::round(t_moved(p_n_row[n], p_n_column[n]))))
					t_lines.Fail(29 + 7 * n, "ANISOU record: the turned tensor does not fit "
					                         "its columns");
			}
			Copy(s_line.data() + 28);
			r_out.write(p_s_columns, 42);
			p_copied += 42;
		}
	}
	Copy(s_text.data() + s_text.size());
}

void WriteMovedMMCIF(std::ostream &r_out, const std::string &s_name, std::string_view s_text,
                     const CFrameMotions &r_motions)
{
	gemmi::cif::Document t_document = t_ParseCif(s_name, s_WithoutMark(s_text));
	for (gemmi::cif::Block &r_block : t_document.blocks)
	{
		gemmi::cif::Table t_atoms = r_block.find(
		    "_atom_site.", {"Cartn_x", "Cartn_y", "Cartn_z", "?pdbx_PDB_model_num", "?id"});
		// Each row's model by its number, and the model of each atom id that a
		// tensor may name.
		const bool b_tensors = r_block.find("_atom_site_anisotrop.", {"id"}).ok();
		std::unordered_map<std::string, size_t> model_of_number, model_of_atom;
		std::string s_model = "1";
		size_t n_model = 0;
		for (gemmi::cif::Table::Row t_row : t_atoms)
		{
			if (t_row.has(3) && t_row.str(3) != s_model)
			{
				s_model = t_row.str(3);
				n_model = model_of_number.emplace(s_model, model_of_number.size()).first->second;
			}
			else if (model_of_number.empty())
				model_of_number.emplace(s_model, 0);
			if (b_tensors && t_row.has(4))
				model_of_atom.emplace(t_row.str(4), n_model);
			const Motion &r_t_motion = r_motions.r_Of(n_model);
			Eigen::Vector3d v_point;
			for (int k = 0; k < 3; ++k)
			{
				double f_value;
				const std::string s_problem =
				    s_CoordinateProblem(s_WithoutUncertainty(t_row[size_t(k)]), f_value);
				if (!s_problem.empty())
					throw PointFileError(s_name, 0, 0,
					                     std::string("_atom_site: Cartn_") + "xyz"[k] + ": " +
					                         s_problem);
				v_point[k] = f_value;
			}
			const Eigen::Vector3d v_moved = r_t_motion.v_Apply(v_point);
			for (int k = 0; k < 3; ++k)
			{
				t_row[size_t(k)] = s_LikeText(v_moved[k], t_row[size_t(k)]);
			}
		}
		for (const char *p_s_kind : {"U", "B"})
		{
			const std::string s_kind = p_s_kind;
			static constexpr int p_n_row[6] = {0, 1, 2, 0, 0, 1},
			                     p_n_column[6] = {0, 1, 2, 1, 2, 2};
			gemmi::cif::Table t_tensors =
			    r_block.find("_atom_site_anisotrop.",
			                 {s_kind + "[1][1]", s_kind + "[2][2]", s_kind + "[3][3]",
			                  s_kind + "[1][2]", s_kind + "[1][3]", s_kind + "[2][3]", "?id"});
			for (gemmi::cif::Table::Row t_row : t_tensors)
			{
				// The tensor of an atom not in _atom_site turns with the first model.
				const auto p_model =
				    t_row.has(6) ? model_of_atom.find(t_row.str(6)) : model_of_atom.end();
				const Motion &r_t_motion =
				    r_motions.r_Of(p_model == model_of_atom.end() ? 0 : p_model->second);
				// A tensor with a null value (? or .) is no tensor: left as it is.
				bool b_null = false;
				for (int n = 0; n < 6; ++n)
					b_null |= gemmi::cif::is_null(t_row[size_t(n)]);
				if (b_null)
					continue;
				Eigen::Matrix3d t_U;
				for (int n = 0; n < 6; ++n)
				{
					const double f_value = gemmi::cif::as_number(t_row[size_t(n)]);
					if (!std::isfinite(f_value))
						throw PointFileError(s_name, 0, 0,
						                     "_atom_site_anisotrop: expected a number, found " +
						                         s_Quoted(t_row[size_t(n)]));
					t_U(p_n_row[n], p_n_column[n]) = t_U(p_n_column[n], p_n_row[n]) = f_value;
				}
				const Eigen::Matrix3d t_moved = t_Turned(t_U, r_t_motion);
				for (int n = 0; n < 6; ++n)
				{
					t_row[size_t(n)] =
					    s_LikeText(t_moved(p_n_row[n], p_n_column[n]), t_row[size_t(n)]);
				}
			}
		}
	}
	gemmi::cif::write_cif_to_stream(r_out, t_document, gemmi::cif::Style::Pdbx);
}

} // namespace tarnwick
