// The text of structures that both their reader and their writer walk: PDB's
// records and fixed columns, the byte-order mark, mmCIF's numbers with an
// uncertainty, and mmCIF parsed by gemmi into a document. Private to the
// library.
#pragma once

#include <cctype>
#include <cstring>
#include <gemmi/cif.hpp>
#include <gemmi/model.hpp>
#include <string>
#include <string_view>

#include "text_fields.h"
#include "text_lines.h"

namespace tarnwick
{

struct PointInput;
struct ReadOptions;

// The atoms a structure's selection and --ca choose, model after model as
// frames, into r_input (whose s_name is set), as PDB and mmCIF are read: for
// formats that hold atoms without gemmi's own reader (GRO).
void ReadSelectedStructure(const gemmi::Structure &r_t_structure, const ReadOptions &r_t_options,
                           PointInput &r_input);

// Parses the mmCIF text; throws PointFileError at gemmi's place of a syntax
// error, and for a text without a data block.
gemmi::cif::Document t_ParseCif(const std::string &s_name, std::string_view s_text);

inline std::string_view s_WithoutMark(std::string_view s_text)
{
	if (s_text.substr(0, 3) == "\xef\xbb\xbf")
		s_text.remove_prefix(3);
	return s_text;
}

inline std::string s_Trimmed(std::string_view s_text)
{
	while (!s_text.empty() && b_IsBlank(s_text.front()))
		s_text.remove_prefix(1);
	while (!s_text.empty() && b_IsBlank(s_text.back()))
		s_text.remove_suffix(1);
	return std::string(s_text);
}

inline bool b_RecordIs(std::string_view s_line, const char *p_s_record)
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
inline bool b_IsAtomRecord(std::string_view s_line)
{
	return b_RecordIs(s_line, "ATOM") || b_RecordIs(s_line, "HETA");
}

inline bool b_IsEndRecord(std::string_view s_line)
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

// A coordinate's text without the standard uncertainty some writers append: "1.234(5)".
inline std::string_view s_WithoutUncertainty(std::string_view s_value)
{
	if (!s_value.empty() && s_value.back() == ')')
	{
		const size_t n_open = s_value.rfind('(');
		if (n_open != std::string_view::npos)
			return s_value.substr(0, n_open);
	}
	return s_value;
}

} // namespace tarnwick
