// The reader of PDB and mmCIF through gemmi: the records checked for intact
// coordinates first (gemmi reads a damaged number as whatever its prefix
// says), then the structure, then the selected atoms of each model as the
// frames. A PDB file gemmi refuses is read again from the fixed columns of its
// atom records. Their writers are with the others (point_writer.cpp).
// Debian packages gemmi without its bundled printf; std::snprintf stands in.
#define USE_STD_SNPRINTF
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gemmi/cif.hpp>
#include <gemmi/mmcif.hpp>
#include <gemmi/pdb.hpp>
#include <gemmi/resinfo.hpp>
#include <gemmi/select.hpp>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "formats.h"
#include "structure_text.h"

namespace tarnwick
{

using namespace feldspar;

namespace
{

// The columns first to last (1-based) of a record, shorter where the line ends.
std::string_view s_Columns(std::string_view s_line, size_t n_first, size_t n_last)
{
	if (s_line.size() < n_first)
		return std::string_view();
	return s_line.substr(n_first - 1, n_last - n_first + 1);
}

// The element an atom record's columns 77-78 name, El::X when they name none
// (old files keep a segment id and line numbers there).
gemmi::El t_ElementOfColumns(std::string_view s_line)
{
	const std::string_view s_field = s_Columns(s_line, 77, 78);
	char p_s_symbol[3] = {' ', ' ', '\0'};
	std::copy(s_field.begin(), s_field.end(), p_s_symbol);
	if (!std::isalpha(static_cast<unsigned char>(p_s_symbol[0])) &&
	    !std::isalpha(static_cast<unsigned char>(p_s_symbol[1])))
		return gemmi::El::X;
	return gemmi::find_element(p_s_symbol);
}

// The element an atom name in columns 13-16 gives, as the format aligns it: a
// one-letter element's name starts in column 14 (" CA " is carbon, "CA  "
// calcium); a digit before or after the first letter, or a four-letter name
// starting with H, makes a one-letter element too. gemmi's rule, and so the
// fixed-column reading gives what gemmi gives.
gemmi::El t_ElementOfName(std::string_view s_line)
{
	char p_s_name[5] = {' ', ' ', ' ', ' ', '\0'};
	const std::string_view s_name = s_Columns(s_line, 13, 16);
	std::copy(s_name.begin(), s_name.end(), p_s_name);
	auto b_Digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
	if ((p_s_name[0] & ~0x20) == 'H' && p_s_name[3] != ' ')
		return gemmi::El::H;
	if (b_Digit(p_s_name[0]))
		return gemmi::impl::find_single_letter_element(p_s_name[1]);
	if (b_Digit(p_s_name[1]))
		return gemmi::impl::find_single_letter_element(p_s_name[0]);
	p_s_name[2] = '\0';
	return gemmi::find_element(p_s_name);
}

// A field of a record as gemmi reads a whole number from it (blanks, a sign,
// digits up to the first other byte) fits an int; else the error naming the
// record and the columns (1-based, first to last).
void CheckPdbInteger(const CPdbLines &r_t_lines, std::string_view s_line, size_t n_first,
                     size_t n_last, const char *p_s_what)
{
	const std::string_view s_field = s_Columns(s_line, n_first, n_last);
	size_t i = 0;
	while (i < s_field.size() && b_IsBlank(s_field[i]))
		++i;
	const size_t n_sign = i;
	if (i < s_field.size() && (s_field[i] == '-' || s_field[i] == '+'))
		++i;
	long long n_value = 0;
	for (; i < s_field.size() && std::isdigit(static_cast<unsigned char>(s_field[i])); ++i)
	{
		n_value = n_value * 10 + (s_field[i] - '0');
		if (n_value > 2147483648LL || (n_value == 2147483648LL && s_field[n_sign] != '-'))
			r_t_lines.Fail(n_first + n_sign,
			               CPdbLines::s_RecordName(s_line) + ": " + p_s_what + " (columns " +
			                   std::to_string(n_first) + "-" + std::to_string(n_last) + "): " +
			                   s_Quoted(s_Trimmed(s_field)) + " does not fit a 32-bit integer");
	}
}

// A field gemmi keeps in a float (occupancy, temperature factor) holds none
// beyond float's range; a field that is no number gemmi reads as 0, and so may we.
void CheckPdbReal(const CPdbLines &r_t_lines, std::string_view s_line, size_t n_first,
                  size_t n_last, const char *p_s_what)
{
	const std::string s_field = s_Trimmed(s_Columns(s_line, n_first, n_last));
	double f_value = 0;
	const NumberStatus t_status = t_ParseNumber(s_field, f_value);
	if (t_status == NumberStatus::OutOfRange || t_status == NumberStatus::NotFinite ||
	    (t_status == NumberStatus::Ok && std::fabs(f_value) >= f_float_bound))
		r_t_lines.Fail(n_first, CPdbLines::s_RecordName(s_line) + ": " + p_s_what + " (columns " +
		                            std::to_string(n_first) + "-" + std::to_string(n_last) +
		                            "): " + s_Quoted(s_field) + " is beyond float");
}

// The text as gemmi's PDB reader may take it. This gemmi cuts a line at 120
// bytes and drops the rest up to a newline or a byte >= 0x80, whose remainder
// then starts a line of its own; it reads past the end of a connection record
// (SSBOND, LINK, CISPEP) shorter than its columns, takes a NUL byte for the
// end of a line, and refuses a file whose charge columns hold line numbers.
// So every line is cut to the format's 80 columns, NUL bytes become blanks,
// connection records are padded with blanks to 80 columns, and in atom
// records element columns naming no element and the charge columns (which
// nothing here reads) are blanked: gemmi then sees the lines the checks here
// saw, and takes the element from the atom name where the columns give none.
std::string s_SafeForGemmi(std::string_view s_text)
{
	constexpr size_t n_width = 80;
	std::string s_safe;
	s_safe.reserve(s_text.size() + 64);
	for (size_t n_begin = 0; n_begin < s_text.size();)
	{
		size_t n_end = s_text.find('\n', n_begin);
		n_end = (n_end == std::string_view::npos) ? s_text.size() : n_end + 1;
		size_t n_length = n_end - n_begin;
		while (n_length &&
		       (s_text[n_begin + n_length - 1] == '\n' || s_text[n_begin + n_length - 1] == '\r'))
			--n_length;
		const std::string_view s_line = s_text.substr(n_begin, n_length);
		const size_t n_start = s_safe.size();
		s_safe.append(s_line.substr(0, n_width));
		std::replace(s_safe.begin() + std::ptrdiff_t(n_start), s_safe.end(), '\0', ' ');
		if (b_RecordIs(s_line, "SSBO") || b_RecordIs(s_line, "LINK") || b_RecordIs(s_line, "CISP"))
			s_safe.resize(n_start + n_width, ' ');
		else if (b_IsAtomRecord(s_line) && s_line.size() > 76)
		{
			char *p_record = s_safe.data() + n_start;
			const size_t n_kept = s_safe.size() - n_start;
			const size_t n_blank_from = (t_ElementOfColumns(s_line) == gemmi::El::X) ? 76 : 78;
			for (size_t i = n_blank_from; i < n_kept; ++i)
				p_record[i] = ' ';
		}
		s_safe.append(s_text.substr(n_begin + n_length, n_end - n_begin - n_length));
		n_begin = n_end;
	}
	return s_safe;
}

// Every atom record's coordinates are numbers float can hold, and every
// number gemmi narrows fits what it narrows to.
void CheckPdbNumbers(const std::string &s_name, std::string_view s_text)
{
	CPdbLines t_lines(s_name, s_text);
	std::string_view s_line;
	double p_value[3];
	while (t_lines.b_Next(s_line))
	{
		if (b_IsAtomRecord(s_line))
		{
			t_lines.ReadCoordinates(s_line, p_value);
			CheckPdbReal(t_lines, s_line, 55, 60, "occupancy");
			CheckPdbReal(t_lines, s_line, 61, 66, "temperature factor");
		}
		else if (b_RecordIs(s_line, "DBREF2"))
		{
			CheckPdbInteger(t_lines, s_line, 46, 55, "initial sequence number");
			CheckPdbInteger(t_lines, s_line, 58, 67, "ending sequence number");
		}
	}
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
		// The element's columns where they name one, else the name's alignment.
		t_atom.element = t_ElementOfColumns(s_line);
		if (t_atom.element == gemmi::El::X)
			t_atom.element = t_ElementOfName(s_line);
		double f_occupancy = 1;
		if (t_ParseNumber(s_Trimmed(s_Columns(s_line, 55, 60)), f_occupancy) == NumberStatus::Ok)
			t_atom.occ = float(f_occupancy);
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

// Whether the digits at the start of a value (after a sign) overflow int, as
// gemmi's integer parsing takes them.
bool b_OverflowsInt(std::string_view s_value)
{
	size_t i = 0;
	const bool b_negative = !s_value.empty() && s_value[0] == '-';
	if (!s_value.empty() && (s_value[0] == '-' || s_value[0] == '+'))
		++i;
	long long n_value = 0;
	for (; i < s_value.size() && std::isdigit(static_cast<unsigned char>(s_value[i])); ++i)
	{
		n_value = n_value * 10 + (s_value[i] - '0');
		if (n_value > 2147483648LL || (n_value == 2147483648LL && !b_negative))
			return true;
	}
	return false;
}

// Every number gemmi narrows while building the structure fits what it
// narrows to: whole numbers of the categories it reads fit an int (this gemmi
// wraps a residue number of 99999999999999), occupancies, temperature factors
// and tensors fit a float. Coordinates are checked apart.
void CheckCifNumbers(const std::string &s_name, const gemmi::cif::Block &r_block)
{
	static const char *const p_s_category[] = {"_atom_site.",
	                                           "_atom_site_anisotrop.",
	                                           "_struct_conf.",
	                                           "_struct_sheet_range.",
	                                           "_struct_sheet_order.",
	                                           "_pdbx_struct_sheet_hbond.",
	                                           "_struct_conn.",
	                                           "_pdbx_struct_assembly.",
	                                           "_pdbx_sifts_xref_db.",
	                                           "_entity_poly_seq.",
	                                           "_struct_ref_seq.",
	                                           "_struct_mon_prot_cis.",
	                                           "_exptl."};
	// Items gemmi reads as numbers: a real literal there is no integer.
	static const char *const p_s_real[] = {"_atom_site.cartn_",
	                                       "_atom_site.fract_",
	                                       "_atom_site.occupancy",
	                                       "_atom_site.b_iso",
	                                       "_atom_site.u_iso",
	                                       "_atom_site_anisotrop.",
	                                       "_struct_conn.pdbx_dist_value"};
	// Of those, the ones gemmi keeps in a float.
	static const char *const p_s_float[] = {"_atom_site.occupancy", "_atom_site.b_iso",
	                                        "_atom_site_anisotrop.u[", "_atom_site_anisotrop.b["};
	auto b_StartsWithAny = [](const std::string &s_tag, const auto &r_prefixes)
	{
		for (const char *p_s_prefix : r_prefixes)
		{
			if (gemmi::istarts_with(s_tag, p_s_prefix))
				return true;
		}
		return false;
	};
	auto Check = [&](const std::string &s_tag, const std::string &s_value, size_t n_row)
	{
		if (gemmi::cif::is_null(s_value))
			return;
		const size_t n_dot = s_tag.find('.');
		const std::string s_where = s_tag.substr(0, n_dot) +
		                            (n_row ? " row " + std::to_string(n_row) : std::string()) +
		                            ": " + s_tag.substr(n_dot + 1) + ": " + s_Quoted(s_value);
		if (!b_StartsWithAny(s_tag, p_s_real) && b_OverflowsInt(s_value))
			throw PointFileError(s_name, 0, 0, s_where + " does not fit a 32-bit integer");
		if (b_StartsWithAny(s_tag, p_s_float))
		{
			double f_value = 0;
			const NumberStatus t_status = t_ParseNumber(s_WithoutUncertainty(s_value), f_value);
			if (t_status == NumberStatus::OutOfRange || t_status == NumberStatus::NotFinite ||
			    (t_status == NumberStatus::Ok && std::fabs(f_value) >= f_float_bound))
				throw PointFileError(s_name, 0, 0, s_where + " is beyond float");
		}
	};
	for (const gemmi::cif::Item &r_item : r_block.items)
	{
		if (r_item.type == gemmi::cif::ItemType::Pair)
		{
			if (b_StartsWithAny(r_item.pair[0], p_s_category))
				Check(r_item.pair[0], r_item.pair[1], 0);
		}
		else if (r_item.type == gemmi::cif::ItemType::Loop && !r_item.loop.tags.empty())
		{
			// Tag by tag: gemmi finds its columns by their names in any loop,
			// whatever category the loop's first tag has.
			const gemmi::cif::Loop &r_loop = r_item.loop;
			std::vector<bool> checked(r_loop.tags.size());
			for (size_t n_tag = 0; n_tag < r_loop.tags.size(); ++n_tag)
				checked[n_tag] = b_StartsWithAny(r_loop.tags[n_tag], p_s_category);
			for (size_t n = 0; n < r_loop.values.size(); ++n)
			{
				if (checked[n % r_loop.tags.size()])
					Check(r_loop.tags[n % r_loop.tags.size()], r_loop.values[n],
					      n / r_loop.tags.size() + 1);
			}
		}
	}
}

bool b_IsCAlpha(const gemmi::Atom &r_t_atom)
{
	return r_t_atom.name == "CA" && r_t_atom.element == gemmi::El::C;
}

// The residue part of a selection's text ("10", "10-50", "(ALA)"), empty
// when it names none: the fields gemmi's syntax leaves out are told as gemmi
// tells them, and the properties after ';' are no part of it.
std::string s_ResiduePart(const std::string &s_select)
{
	const std::string s_head = s_select.substr(0, s_select.find(';'));
	if (s_head.empty())
		return s_head;
	static constexpr int p_n_field_of_omitted[] = {3, 1, 0, -1}; // counted from 0
	const int n_field = p_n_field_of_omitted[gemmi::impl::determine_omitted_cid_fields(s_head)];
	if (n_field < 0)
		return std::string();
	size_t n_begin = 0;
	for (int n = 0; n < n_field; ++n)
	{
		const size_t n_slash = s_head.find('/', n_begin);
		if (n_slash == std::string::npos)
			return std::string();
		n_begin = n_slash + 1;
	}
	const size_t n_end = s_head.find('/', n_begin);
	return s_head.substr(n_begin, n_end == std::string::npos ? n_end : n_end - n_begin);
}

// gemmi's selection, except that a single residue number ("//A/10/CA") is
// that residue alone: this gemmi reads it as the open range from it on, which
// no user means; "10-" still says that.
gemmi::Selection t_SelectionOf(const std::string &s_select)
{
	gemmi::Selection t_selection(s_select);
	if (!t_selection.from_seqid.empty() && t_selection.to_seqid.empty() &&
	    s_ResiduePart(s_select).find('-') == std::string::npos)
		t_selection.to_seqid = t_selection.from_seqid;
	return t_selection;
}

// Amino acids and nucleotides, as gemmi's table of residues knows them
// (modified ones among them); not water, ions or ligands.
bool b_IsPolymer(const gemmi::Residue &r_t_residue)
{
	const gemmi::ResidueInfo t_info = gemmi::find_tabulated_residue(r_t_residue.name);
	return t_info.is_amino_acid() || t_info.is_nucleic_acid();
}

// The selected atoms of a residue, one of each name: of the locations of an
// atom (alternate locations), the first, the most occupied (the first of
// equals) or the one of the option's letter (else the first), as
// r_t_options.s_altloc says. Counts the locations left out in
// r_n_left_out when b_count.
void ChooseLocations(const gemmi::Residue &r_t_residue, const gemmi::Selection *p_selection,
                     const ReadOptions &r_t_options, std::vector<const gemmi::Atom *> &r_chosen,
                     size_t &r_n_left_out, bool b_count)
{
	const bool b_occupancy = r_t_options.s_altloc == "occupancy";
	const char c_letter = r_t_options.s_altloc.size() == 1 ? r_t_options.s_altloc[0] : '\0';
	r_chosen.clear();
	for (const gemmi::Atom &r_atom : r_t_residue.atoms)
	{
		if ((p_selection && !p_selection->matches(r_atom)) ||
		    (r_t_options.b_ca && !b_IsCAlpha(r_atom)))
			continue;
		const auto p_same =
		    std::find_if(r_chosen.begin(), r_chosen.end(),
		                 [&](const gemmi::Atom *p_atom) { return p_atom->name == r_atom.name; });
		if (p_same == r_chosen.end())
		{
			r_chosen.push_back(&r_atom);
			continue;
		}
		r_n_left_out += b_count;
		if ((b_occupancy && r_atom.occ > (*p_same)->occ) ||
		    (c_letter && r_atom.altloc == c_letter && (*p_same)->altloc != c_letter))
			*p_same = &r_atom;
	}
}

// The selected atoms of each selected model, as frames; of the atoms that
// share an identity (alternate locations) one is taken (ChooseLocations).
void CollectFrames(const gemmi::Structure &r_t_structure, const ReadOptions &r_t_options,
                   PointInput &r_input)
{
	std::optional<gemmi::Selection> t_selection;
	if (!r_t_options.s_select.empty())
		t_selection.emplace(t_SelectionOf(r_t_options.s_select));
	std::unordered_set<std::string> seen;
	std::vector<const gemmi::Atom *> chosen;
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
				if (r_t_options.b_polymer && !b_IsPolymer(r_residue))
					continue;
				ChooseLocations(r_residue, t_selection ? &*t_selection : nullptr, r_t_options,
				                chosen, n_alternate_num, !p_first_model);
				for (const gemmi::Atom *p_atom : chosen)
				{
					const gemmi::Atom &r_atom = *p_atom;
					if (!seen.insert(s_IdentityKey(r_chain.name, r_residue.seqid.num.value,
					                               r_residue.seqid.icode, r_atom.name))
					         .second)
					{
						n_alternate_num += !p_first_model;
						continue;
					}
					const AtomId t_id{r_chain.name,           r_residue.seqid.num.value,
					                  r_residue.seqid.icode,  r_atom.name,
					                  r_residue.name,         r_atom.element.name(),
					                  r_atom.element.weight()};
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
		r_input.warnings.push_back(
		    r_input.s_name + ": " + std::to_string(n_alternate_num) +
		    (n_alternate_num == 1 ? " atom at an alternate location"
		                          : " atoms at alternate locations") +
		    " left out (" +
		    (r_t_options.s_altloc.empty() || r_t_options.s_altloc == "first"
		         ? std::string("the first location of each atom is taken")
		     : r_t_options.s_altloc == "occupancy"
		         ? std::string(
		               "the most occupied location of each atom is taken, the first of equals")
		         : "location " + r_t_options.s_altloc +
		               " of each atom that has one is taken, else the first") +
		    ")");
}

} // namespace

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

void ReadSelectedStructure(const gemmi::Structure &r_t_structure, const ReadOptions &r_t_options,
                           PointInput &r_input)
{
	CollectFrames(r_t_structure, r_t_options, r_input);
}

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
		CheckPdbNumbers(r_input.s_name, s_text);
		try
		{
			const std::string s_safe = s_SafeForGemmi(s_text);
			t_structure = gemmi::read_pdb_from_memory(s_safe.data(), s_safe.size(), r_input.s_name);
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
		CheckCifNumbers(r_input.s_name, r_block);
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

} // namespace tarnwick
