// GRO structures and trajectories: frame after frame, a title line, the atom
// count, one fixed-column line per atom (residue number and name, atom name
// and number in four fields of five, then x, y and z in nm in fields as wide
// as the distance between their decimal points, velocities after them), and
// the box line. Read into Ångström with the atoms' names; written again with
// the coordinate fields replaced in their widths, the velocities turned with
// them, every other byte as it was.
#include <cstdio>
#include <cstring>
#include <vector>

#include "structure_text.h"
#include "text_fields.h"
#include "text_lines.h"
#include "trajectory_frames.h"

namespace tarnwick
{

namespace
{

constexpr size_t n_id_width = 20; // the four fields before the coordinates

std::string_view s_Trimmed(std::string_view s)
{
	while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
		s.remove_prefix(1);
	while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
		s.remove_suffix(1);
	return s;
}

// The coordinates' field width, from the first atom line's decimal points.
size_t n_FieldWidth(const CTextLines &r_lines, std::string_view s_line)
{
	const size_t n_first = s_line.find('.', n_id_width);
	const size_t n_second =
	    (n_first == std::string_view::npos) ? n_first : s_line.find('.', n_first + 1);
	if (n_second == std::string_view::npos || n_second - n_first < 4 || n_second - n_first > 30)
		r_lines.Fail(n_id_width + 1, "expected x, y and z in fixed columns after column 20");
	return n_second - n_first;
}

// A number of a fixed-width field and its decimals; false for a field that
// holds none (blank, or text that is not a number).
bool b_GroNumber(std::string_view s_field, double &r_f_value, int &r_n_decimals)
{
	const std::string_view s_number = s_Trimmed(s_field);
	if (s_number.empty() || t_ParseNumber(s_number, r_f_value) != NumberStatus::Ok)
		return false;
	const size_t n_point = s_number.find('.');
	r_n_decimals = n_point == std::string_view::npos ? 0 : int(s_number.size() - n_point - 1);
	return true;
}

// The atom count of a count line, as its line's message names it.
size_t n_AtomCount(const CTextLines &r_lines, std::string_view s_line)
{
	const std::string_view s_count = s_Trimmed(s_line);
	size_t n_count = 0;
	const std::from_chars_result t_result =
	    std::from_chars(s_count.data(), s_count.data() + s_count.size(), n_count);
	if (s_count.empty() || t_result.ptr != s_count.data() + s_count.size() ||
	    t_result.ec != std::errc() || n_count == 0)
		r_lines.Fail(1, "expected the atom count, found " + s_Quoted(s_count));
	return n_count;
}

// One pass over the next frame: on_atom(n_atom, s_line, p_value) for each
// atom line (its coordinates in nm), on_line(s_line) for the three others,
// in the order of the text. False at the end of the text before a frame.
template <class COnAtom, class COnLine>
bool b_ReadGroFrame(CTextLines &r_lines, size_t &r_n_width, size_t n_frame, size_t n_expected,
                    COnAtom on_atom, COnLine on_line)
{
	std::string_view s_line;
	if (!r_lines.b_Next(s_line))
		return false;
	on_line(s_line);
	if (!r_lines.b_Next(s_line))
		r_lines.Fail(1, "the file ends before the atom count of frame " + std::to_string(n_frame));
	const size_t n_atom_num = n_AtomCount(r_lines, s_line);
	if (n_expected && n_atom_num != n_expected)
		r_lines.Fail(1, "frame " + std::to_string(n_frame) + " has " + std::to_string(n_atom_num) +
		                    " atoms, the first " + std::to_string(n_expected));
	on_line(s_line);
	for (size_t n_atom = 0; n_atom < n_atom_num; ++n_atom)
	{
		if (!r_lines.b_Next(s_line))
			r_lines.Fail(1, "the file ends after " + std::to_string(n_atom) + " of the " +
			                    std::to_string(n_atom_num) + " atoms of frame " +
			                    std::to_string(n_frame));
		if (!r_n_width)
			r_n_width = n_FieldWidth(r_lines, s_line);
		double p_value[3];
		for (int k = 0; k < 3; ++k)
		{
			const size_t n_at = n_id_width + k * r_n_width;
			if (s_line.size() < n_at + r_n_width)
				r_lines.Fail(s_line.size() + 1, std::string("expected ") + "xyz"[k] +
				                                    " in columns " + std::to_string(n_at + 1) +
				                                    "-" + std::to_string(n_at + r_n_width));
			const std::string_view s_field = s_Trimmed(s_line.substr(n_at, r_n_width));
			const std::string s_problem = s_CoordinateProblem(s_field, p_value[k]);
			if (!s_problem.empty())
				r_lines.Fail(n_at + 1, s_problem);
		}
		on_atom(n_atom, s_line, p_value);
	}
	if (!r_lines.b_Next(s_line))
		r_lines.Fail(1, "the file ends before the box line of frame " + std::to_string(n_frame));
	on_line(s_line);
	return true;
}

AtomId t_AtomOf(std::string_view s_line)
{
	AtomId t_atom;
	const std::string_view s_number = s_Trimmed(s_line.substr(0, 5));
	std::from_chars(s_number.data(), s_number.data() + s_number.size(), t_atom.n_residue);
	t_atom.s_residue_name = std::string(s_Trimmed(s_line.substr(5, 5)));
	t_atom.s_atom = std::string(s_Trimmed(s_line.substr(10, 5)));
	return t_atom;
}

// GRO names no elements: an atom's is its name's first letter, but a residue
// of one atom named as the residue (an ion, "CA", "NA") is that element.
void GuessElements(std::vector<AtomId> &r_atoms)
{
	for (size_t i = 0; i < r_atoms.size(); ++i)
	{
		AtomId &r_id = r_atoms[i];
		const auto b_same_residue = [&](size_t j)
		{
			return j < r_atoms.size() && r_atoms[j].n_residue == r_id.n_residue &&
			       r_atoms[j].s_residue_name == r_id.s_residue_name;
		};
		const bool b_ion = !(i > 0 && b_same_residue(i - 1)) && !b_same_residue(i + 1) &&
		                   r_id.s_atom == r_id.s_residue_name;
		const gemmi::Element t_element(b_ion ? r_id.s_atom : r_id.s_atom.substr(0, 1));
		r_id.s_element = t_element.name();
		r_id.f_mass = (t_element == gemmi::El::X) ? 0 : t_element.weight();
	}
}

// A frame as a model of a structure, as gemmi selects in it: one chain without
// a name, residues where the number or the name changes.
void AddGroModel(gemmi::Structure &r_t_structure, const std::vector<AtomId> &r_atoms,
                 const double *p_xyz)
{
	gemmi::Model &r_model =
	    r_t_structure.models.emplace_back(std::to_string(r_t_structure.models.size() + 1));
	gemmi::Chain &r_chain = r_model.chains.emplace_back("");
	for (size_t i = 0; i < r_atoms.size(); ++i)
	{
		const AtomId &r_id = r_atoms[i];
		if (i == 0 || r_id.n_residue != r_atoms[i - 1].n_residue ||
		    r_id.s_residue_name != r_atoms[i - 1].s_residue_name)
		{
			gemmi::Residue &r_residue = r_chain.residues.emplace_back();
			r_residue.name = r_id.s_residue_name;
			r_residue.seqid = gemmi::SeqId(r_id.n_residue, ' ');
		}
		gemmi::Residue &r_residue = r_chain.residues.back();
		gemmi::Atom t_atom;
		t_atom.name = r_id.s_atom;
		t_atom.element = gemmi::Element(r_id.s_element);
		t_atom.pos = gemmi::Position(p_xyz[3 * i], p_xyz[3 * i + 1], p_xyz[3 * i + 2]);
		r_residue.atoms.push_back(t_atom);
	}
}

class CGroFrames : public CFramesOf<CGroFrames>
{
public:
	explicit CGroFrames(std::unique_ptr<CInputBytes> p_bytes) : m_t_lines(std::move(p_bytes))
	{
		m_s_name = m_t_lines.s_Name();
		m_t_format = PointFormat::GRO;
		// The first frame is read now, and its atoms with it: its count is then true.
		if (!b_Next(m_t_first.values, true))
			FailAtByte(m_s_name, 0, "no frame: an empty GRO file");
		m_n_point_num = m_t_first.values.size() / 3;
		m_t_first.Hold();
		GuessElements(m_atoms);
	}

	template <class T>
	bool b_Frame(T *p_xyz, size_t n_frame)
	{
		if (!m_t_first.b_Give(p_xyz) &&
		    !b_ReadGroFrame(
		        m_t_lines, m_n_width, n_frame, m_n_point_num,
		        [&](size_t n_atom, std::string_view, const double(&p_value)[3])
		        {
			        for (int k = 0; k < 3; ++k)
				        p_xyz[3 * n_atom + k] = T(10.0 * p_value[k]);
		        },
		        [](std::string_view) {}))
			return false;
		CheckFrame(m_s_name, p_xyz, m_n_point_num, n_frame);
		return true;
	}

private:
	bool b_Next(std::vector<double> &r_values, bool b_atoms)
	{
		return b_ReadGroFrame(
		    m_t_lines, m_n_width, 0, 0,
		    [&](size_t, std::string_view s_line, const double(&p_value)[3])
		    {
			    for (int k = 0; k < 3; ++k)
				    r_values.push_back(10.0 * p_value[k]);
			    if (b_atoms)
				    m_atoms.push_back(t_AtomOf(s_line));
		    },
		    [](std::string_view) {});
	}

	CTextLines m_t_lines;
	size_t m_n_width = 0;
	CFirstFrame m_t_first; // in Å
};

} // namespace

void ReadGRO(std::unique_ptr<CInputBytes> p_bytes, std::string_view, const ReadOptions &r_t_options,
             PointInput &r_input)
{
	CGroFrames t_frames(std::move(p_bytes));
	if (r_t_options.s_select.empty() && !r_t_options.b_ca)
	{
		ReadAllFrames(t_frames, r_input);
		return;
	}
	const size_t n_point_num = t_frames.n_PointNum();
	std::vector<double> frame(3 * n_point_num);
	gemmi::Structure t_structure;
	while (t_frames.n_Read(frame.data(), 1))
		AddGroModel(t_structure, t_frames.r_Atoms(), frame.data());
	ReadSelectedStructure(t_structure, r_t_options, r_input);
}

std::vector<size_t> v_SelectedGroAtoms(const std::string &s_name,
                                       const std::vector<AtomId> &r_atoms,
                                       const ReadOptions &r_t_options,
                                       std::vector<std::string> *p_warnings)
{
	// Each atom placed at x = its number: the points the selection gives are the numbers.
	std::vector<double> numbers(3 * r_atoms.size(), 0.0);
	for (size_t i = 0; i < r_atoms.size(); ++i)
		numbers[3 * i] = double(i);
	gemmi::Structure t_structure;
	AddGroModel(t_structure, r_atoms, numbers.data());
	PointInput t_selected;
	t_selected.s_name = s_name;
	t_selected.t_format = PointFormat::GRO;
	ReadSelectedStructure(t_structure, r_t_options, t_selected);
	if (p_warnings)
		p_warnings->insert(p_warnings->end(), t_selected.warnings.begin(),
		                   t_selected.warnings.end());
	std::vector<size_t> selected;
	for (const feldspar::Vector3<double> &v : t_selected.points)
		selected.push_back(size_t(v.x));
	return selected;
}

std::unique_ptr<CFrameSource> p_OpenGRO(std::unique_ptr<CInputBytes> p_bytes, const std::string &)
{
	return std::make_unique<CGroFrames>(std::move(p_bytes));
}

void WriteMovedGRO(std::ostream &r_out, CInputBytes &r_bytes, const CFrameMotions &r_motions)
{
	std::string s_text;
	r_bytes.ReadAll(s_text);
	CTextLines t_lines(r_bytes.s_Name(), s_text);
	const char *p_copied = s_text.data();
	size_t n_width = 0, n_point_num = 0;
	for (size_t n_frame = 0;; ++n_frame)
	{
		const Motion &r_t_motion = r_motions.r_Of(n_frame);
		size_t n_atom_num = 0;
		const bool b_frame = b_ReadGroFrame(
		    t_lines, n_width, n_frame, n_point_num,
		    [&](size_t, std::string_view s_line, const double(&p_nm)[3])
		    {
			    ++n_atom_num;
			    double p_value[3] = {10.0 * p_nm[0], 10.0 * p_nm[1], 10.0 * p_nm[2]};
			    MovePoint(r_t_motion, p_value);
			    const char *p_field = s_line.data() + n_id_width;
			    r_out.write(p_copied, p_field - p_copied);
			    for (int k = 0; k < 3; ++k)
			    {
				    char p_s_field[64];
				    // '#': a field of no decimals keeps its point, by which the
				    // widths are read again.
				    const int n_length =
				        std::snprintf(p_s_field, sizeof(p_s_field), "%#*.*f", int(n_width),
				                      int(n_width) - 5, p_value[k] / 10.0);
				    if (n_length != int(n_width))
					    t_lines.Fail(n_id_width + k * n_width + 1,
					                 std::string("the moved ") + "xyz"[k] + " (" + p_s_field +
					                     " nm) does not fit its " + std::to_string(n_width) +
					                     " columns");
				    r_out.write(p_s_field, n_length);
			    }
			    p_copied = p_field + 3 * n_width;
			    // Velocities, when three numbers of the same width follow: turned
			    // and scaled as the motion carries a displacement, s R v, never
			    // translated; each field keeps its width and its decimals.
			    double p_velocity[3];
			    int p_n_decimals[3];
			    for (int k = 0; k < 3; ++k)
			    {
				    const size_t n_at = n_id_width + (3 + k) * n_width;
				    if (s_line.size() < n_at + n_width ||
				        !b_GroNumber(s_line.substr(n_at, n_width), p_velocity[k], p_n_decimals[k]))
					    return;
			    }
			    const Eigen::Vector3d v_turned =
			        r_t_motion.f_scale *
			        (r_t_motion.t_rotation *
			         Eigen::Vector3d(p_velocity[0], p_velocity[1], p_velocity[2]));
			    r_out.write(p_copied, p_field + 3 * n_width - p_copied);
			    for (int k = 0; k < 3; ++k)
			    {
				    char p_s_field[64];
				    const int n_length = std::snprintf(p_s_field, sizeof(p_s_field), "%*.*f",
				                                       int(n_width), p_n_decimals[k], v_turned[k]);
				    if (n_length != int(n_width))
					    t_lines.Fail(n_id_width + (3 + k) * n_width + 1,
					                 std::string("the turned velocity v") + "xyz"[k] + " (" +
					                     p_s_field + " nm/ps) does not fit its " +
					                     std::to_string(n_width) + " columns");
				    r_out.write(p_s_field, n_length);
			    }
			    p_copied = p_field + 6 * n_width;
		    },
		    [](std::string_view) {});
		if (!b_frame)
			break;
		n_point_num = n_atom_num;
	}
	r_out.write(p_copied, s_text.data() + s_text.size() - p_copied);
}

} // namespace tarnwick
