// The models of a PDB file one at a time: the text up to each ENDMDL read
// from the input, then parsed and selected alone as the whole file would be,
// so that a trajectory of many models holds one of them at once. The first
// model brings the lines before it (the header); the lines after the last
// ENDMDL hold no atoms.
#include <algorithm>

#include "formats.h"
#include "text_lines.h"
#include "trajectory_frames.h"

namespace tarnwick
{

namespace
{

bool b_Record(std::string_view s_line, std::string_view s_name)
{
	return s_line.substr(0, s_name.size()) == s_name;
}

class CPdbModels : public CFramesOf<CPdbModels>
{
public:
	CPdbModels(std::unique_ptr<CInputBytes> p_bytes, const ReadOptions &r_t_options)
	    : m_t_lines(std::move(p_bytes)), m_t_options(r_t_options)
	{
		m_s_name = m_t_lines.s_Name();
		m_t_format = PointFormat::PDB;
		m_t_options.t_format = PointFormat::PDB;
		m_t_options.b_keep_source = false;
		if (!b_NextModel(m_t_first))
			throw PointFileError(m_s_name, 0, 0, "no points");
		m_n_point_num = m_t_first.n_point_num;
		m_atoms = m_t_first.atoms;
		m_s_first_model = m_s_model;
		m_b_have = true;
	}

	const std::vector<std::string> &r_FirstWarnings() const { return m_t_first.warnings; }

	template <class T>
	bool b_Frame(T *p_xyz, size_t n_frame)
	{
		PointInput t_model;
		if (m_b_have)
		{
			t_model = std::move(m_t_first);
			m_t_first.points.clear();
			m_b_have = false;
		}
		else if (!b_NextModel(t_model))
			return false;
		else
			CheckAtoms(t_model);
		const feldspar::Vector3<double> *p_point = t_model.p_Frame(0);
		for (size_t i = 0; i < m_n_point_num; ++i)
		{
			p_xyz[3 * i] = T(p_point[i].x);
			p_xyz[3 * i + 1] = T(p_point[i].y);
			p_xyz[3 * i + 2] = T(p_point[i].z);
		}
		CheckFrame(m_s_name, p_xyz, m_n_point_num, n_frame);
		return true;
	}

private:
	// The next model's text, parsed; false when no atom record is left.
	bool b_NextModel(PointInput &r_model)
	{
		m_s_text.clear();
		m_s_model.clear();
		const size_t n_first_line = m_t_lines.n_Line() + 1;
		bool b_atoms = false;
		std::string_view s_line;
		while (m_t_lines.b_Next(s_line))
		{
			m_s_text.append(s_line.data(), s_line.size());
			m_s_text += '\n';
			b_atoms |= b_Record(s_line, "ATOM  ") || b_Record(s_line, "HETATM");
			if (b_Record(s_line, "MODEL "))
			{
				const std::string_view s_number = s_line.substr(std::min<size_t>(6, s_line.size()));
				const size_t n_start = s_number.find_first_not_of(' ');
				m_s_model = n_start == std::string_view::npos
				                ? std::string()
				                : std::string(s_number.substr(n_start, s_number.find(' ', n_start) -
				                                                           n_start));
			}
			if (b_Record(s_line, "ENDMDL"))
				break;
		}
		if (!b_atoms)
			return false;
		r_model = PointInput();
		r_model.s_name = m_s_name;
		r_model.t_format = PointFormat::PDB;
		try
		{
			ReadStructure(m_s_text, m_t_options, r_model);
		}
		catch (const PointFileError &r_error)
		{
			// Placed in the file, not in the model's text.
			if (r_error.n_line == 0)
				throw;
			throw PointFileError(r_error.s_name, r_error.n_line + n_first_line - 1,
			                     r_error.n_column, r_error.s_problem);
		}
		if (r_model.n_frame_num != 1)
			throw PointFileError(m_s_name, n_first_line, 1,
			                     "a model without its ENDMDL record before the next");
		return true;
	}

	// A model's atoms are the first's, in the same order, as the whole file's reading requires.
	void CheckAtoms(const PointInput &r_model) const
	{
		for (size_t n_atom = 0; n_atom < std::max(r_model.atoms.size(), m_atoms.size()); ++n_atom)
		{
			if (n_atom < r_model.atoms.size() && n_atom < m_atoms.size() &&
			    s_AtomLabel(r_model.atoms[n_atom]) == s_AtomLabel(m_atoms[n_atom]))
				continue;
			if (n_atom >= r_model.atoms.size())
				throw PointFileError(m_s_name, 0, 0,
				                     "model " + m_s_model + " has " +
				                         std::to_string(r_model.atoms.size()) +
				                         " atoms selected, but model " + m_s_first_model + " has " +
				                         std::to_string(m_atoms.size()));
			throw PointFileError(
			    m_s_name, 0, 0,
			    "model " + m_s_model + ": atom " + std::to_string(n_atom + 1) + " is " +
			        s_AtomLabel(r_model.atoms[n_atom]) + ", but " +
			        (n_atom < m_atoms.size()
			             ? "in model " + m_s_first_model + " it is " + s_AtomLabel(m_atoms[n_atom])
			             : "model " + m_s_first_model + " has only " +
			                   std::to_string(m_atoms.size()) + " atoms"));
		}
	}

	CTextLines m_t_lines;
	ReadOptions m_t_options;
	std::string m_s_text;  // the model being read
	std::string m_s_model; // its number, as its MODEL record gives it
	std::string m_s_first_model;
	PointInput m_t_first; // until given
	bool m_b_have = false;
};

} // namespace

std::unique_ptr<CFrameSource> p_OpenModels(const std::string &s_path,
                                           const ReadOptions &r_t_options,
                                           std::vector<std::string> *p_warnings)
{
	auto p_bytes = std::make_unique<CInputBytes>(s_path);
	const PointFormat t_format = t_FormatOfInput(s_path, *p_bytes, r_t_options);
	if (t_format != PointFormat::PDB)
		throw std::logic_error(s_path + ": the models of a file other than PDB");
	auto p_models = std::make_unique<CPdbModels>(std::move(p_bytes), r_t_options);
	if (p_warnings)
		p_warnings->insert(p_warnings->end(), p_models->r_FirstWarnings().begin(),
		                   p_models->r_FirstWarnings().end());
	return p_models;
}

} // namespace tarnwick
