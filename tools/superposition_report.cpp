// Every row from the same fits, so that the table, CSV and JSON hold the same numbers.
#include "tools/superposition_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>

#include <nlohmann/json.hpp>

#include "tarnwick/point_writer.h"
#include "tools/output_set.h"
#include "tools/csv.h"
#include "tools/json_text.h"
#include "tools/number_text.h"

using namespace tarnwick;

namespace
{

// Writes out the results of a run: the fits as an aligned table, CSV or JSON, and the pairwise
// RMSDs, the fluctuations and the mean structure by functions of their own. The three fit writers
// share one path: t_ColumnsOf picks the columns, ForEachRow replays the spooled rows from the
// start, and t_RowValues lays a row's numbers out in a fixed order. An index into that order also
// finds the column's name, one place further on in this array because the frame number comes
// first. So the names here, the indexes and the values must change together.
constexpr const char *p_s_column[] = {"frame", "rmsd", "qw", "qx", "qy", "qz",
                                      "tx",    "ty",   "tz", "scale", "rmsd_select"};

// The columns of a row: frame, rmsd, the quaternion, the translation, then
// the scale and the other RMSD when there are.
struct Columns
{
	// Counts the frame column too.
	size_t n_num = 0;
	// Entry 0 is never set, as column 0 is the frame number; code that looks up a column must
	// treat c == 0 apart.
	int p_n_value[11]; // which of t_RowValues each column after the frame prints
};

Columns t_ColumnsOf(const FitReport &r_t_report)
{
	Columns t_columns;
	t_columns.n_num = 9;
	for (int c = 0; c < 8; ++c)
		t_columns.p_n_value[c + 1] = c;
	// The optional columns close up. With the other RMSD but no scale, column 9 holds value 9,
	// whose name is p_s_column[10], "rmsd_select".
	if (r_t_report.b_with_scale)
		t_columns.p_n_value[t_columns.n_num++] = 8;
	if (r_t_report.b_other_rmsd)
		t_columns.p_n_value[t_columns.n_num++] = 9;
	return t_columns;
}

// The numbers of a row after its frame number: rmsd, qw .. qz, tx .. tz, scale, other rmsd.
std::array<double, 10> t_RowValues(const FrameRow &r_row)
{
	const FrameFit &r_fit = r_row.t_fit;
	const Eigen::Quaterniond &q = r_fit.t_rotation;
	const Eigen::Vector3d &v = r_fit.v_translation;
	// The order is that of p_s_column after "frame", and TableCells counts on the quaternion being
	// at 1 to 4.
	return {r_fit.f_rmsd, q.w(), q.x(), q.y(), q.z(), v.x(), v.y(), v.z(), r_fit.f_scale,
	        r_row.f_other_rmsd};
}

// Every row in frame order, read back from the spool a block at a time:
// Use(n_frame, r_row).
template <class CUse>
void ForEachRow(const FitReport &r_t_report, CUse Use)
{
	// The block bounds the memory of a pass, however many frames there are.
	constexpr size_t n_block = 256;
	FrameRow p_row[n_block];
	// The read position belongs to the spool, not to this call: rewinding lets a writer make
	// several passes, and Use must not read the same spool itself.
	r_t_report.p_rows->Rewind();
	// Runs on across blocks: after a full first block, the next one starts at frame 256.
	size_t n_frame = 0;
	while (const size_t n_read = r_t_report.p_rows->n_Read(p_row, n_block))
		for (size_t i = 0; i < n_read; ++i, ++n_frame)
			Use(n_frame, p_row[i]);
}

// Appends f_value as printf's %.6f (b_fixed) or %.6g would write it, without printf.
char *p_AppendNumber(char *p, char *p_end, double f_value, bool b_fixed)
{
	// Handled apart so that a NaN reads "nan" whatever its sign bit.
	if (!std::isfinite(f_value))
	{
		const char *p_s = std::isnan(f_value) ? "nan" : (f_value < 0 ? "-inf" : "inf");
		const size_t n = std::strlen(p_s);
		std::memcpy(p, p_s, n);
		return p + n;
	}
	// to_chars ignores the locale and writes no terminating zero, so the returned end is the only
	// mark of the length. The longest %.6g text, such as -1.23457e-308, takes 13 characters, well
	// within a cell of 32.
	const std::to_chars_result t_result =
	    b_fixed ? std::to_chars(p, p_end, f_value, std::chars_format::fixed, 6)
	            : std::to_chars(p, p_end, f_value, std::chars_format::general, 6);
	return t_result.ptr;
}

// The cells of a table row, each ended by its length in p_n_length; unit
// components in fixed point so that their digits line up.
void TableCells(const FrameRow &r_row, const Columns &r_t_columns, size_t n_frame,
                char (*p_s_cell)[32], size_t *p_n_length)
{
	const std::array<double, 10> p_value = t_RowValues(r_row);
	p_n_length[0] = size_t(std::to_chars(p_s_cell[0], p_s_cell[0] + 32, n_frame).ptr - p_s_cell[0]);
	for (size_t c = 1; c < r_t_columns.n_num; ++c)
	{
		const int n_value = r_t_columns.p_n_value[c];
		// Values 1 to 4 are qw, qx, qy and qz.
		const bool b_unit = n_value >= 1 && n_value <= 4;
		char *p_end = p_AppendNumber(p_s_cell[c], p_s_cell[c] + 32, p_value[size_t(n_value)], b_unit);
		p_n_length[c] = size_t(p_end - p_s_cell[c]);
		// A component that rounds to zero reads 0.000000, whatever its sign.
		if (b_unit && p_n_length[c] == 9 && std::memcmp(p_s_cell[c], "-0.000000", 9) == 0)
		{
			// A component of -0.0000002 comes out as the 9 characters -0.000000; moving the last 8
			// down by one drops the sign. The stale ninth character does no harm, since the length
			// says where the cell ends.
			std::memmove(p_s_cell[c], p_s_cell[c] + 1, 8);
			p_n_length[c] = 8;
		}
	}
}

// JSON has no NaN or infinity, so these become null.
std::string s_JSONNumber(double f_value)
{
	return std::isfinite(f_value) ? s_ShortestText(f_value) : "null";
}

// Whether the path ends in the extension, in any case.
bool b_EndsIn(const std::string &s_path, const char *p_s_extension)
{
	// Only the path's end is lowered, so the extension must be passed in lower case.
	const size_t n = std::strlen(p_s_extension);
	if (s_path.size() < n)
		return false;
	std::string s_end = s_path.substr(s_path.size() - n);
	// The unsigned char matters: tolower is undefined for a negative char, which a byte of a
	// non-ASCII name can be.
	std::transform(s_end.begin(), s_end.end(), s_end.begin(),
	               [](unsigned char c) { return char(std::tolower(c)); });
	return s_end == p_s_extension;
}

} // namespace

void WriteFitTable(std::FILE *p_file, const FitReport &r_t_report)
{
	const Columns t_columns = t_ColumnsOf(r_t_report);
	// Two passes over the fits, the first for the widths, rather than every cell held.
	size_t p_n_width[11], p_n_length[11];
	char p_s_cell[11][32];
	// Starting from the names keeps a column at least as wide as its heading, also when there are
	// no rows.
	for (size_t c = 0; c < t_columns.n_num; ++c)
		p_n_width[c] = std::strlen(p_s_column[c ? t_columns.p_n_value[c] + 1 : 0]);
	ForEachRow(r_t_report,
	           [&](size_t n_frame, const FrameRow &r_row)
	           {
		           TableCells(r_row, t_columns, n_frame, p_s_cell, p_n_length);
		           for (size_t c = 0; c < t_columns.n_num; ++c)
			           p_n_width[c] = std::max(p_n_width[c], p_n_length[c]);
	           });
	std::fprintf(p_file, "reference: %s\npairs: %zu\n",
	             r_t_report.p_input->s_reference_name.c_str(), r_t_report.p_input->n_pair_num);
	// The header's names are right-aligned over their numbers, as the numbers are.
	std::string s_line;
	auto WriteLine = [&](const char *const *p_s_text, const size_t *p_n_text)
	{
		s_line.clear();
		for (size_t c = 0; c < t_columns.n_num; ++c)
		{
			// The subtraction is unsigned, so no text may be wider than its column; that holds
			// because both passes format the rows with the same TableCells. A 4-character number
			// in a column 8 wide gets 4 + 2 = 6 spaces, the 2 being the gap that the first column
			// goes without.
			s_line.append(p_n_width[c] - p_n_text[c] + (c ? 2 : 0), ' ');
			s_line.append(p_s_text[c], p_n_text[c]);
		}
		s_line += '\n';
		std::fwrite(s_line.data(), 1, s_line.size(), p_file);
	};
	const char *p_s_header[11];
	size_t p_n_header[11];
	for (size_t c = 0; c < t_columns.n_num; ++c)
	{
		p_s_header[c] = p_s_column[c ? t_columns.p_n_value[c] + 1 : 0];
		p_n_header[c] = std::strlen(p_s_header[c]);
	}
	WriteLine(p_s_header, p_n_header);
	// These point into p_s_cell, so they are set once and show whatever TableCells wrote last.
	const char *p_s_text[11];
	for (size_t c = 0; c < t_columns.n_num; ++c)
		p_s_text[c] = p_s_cell[c];
	ForEachRow(r_t_report,
	           [&](size_t n_frame, const FrameRow &r_row)
	           {
		           TableCells(r_row, t_columns, n_frame, p_s_cell, p_n_length);
		           WriteLine(p_s_text, p_n_length);
	           });
}

void WriteFitCSV(std::FILE *p_file, const FitReport &r_t_report)
{
	const Columns t_columns = t_ColumnsOf(r_t_report);
	std::string s_line;
	for (size_t c = 0; c < t_columns.n_num; ++c)
		s_line += std::string(c ? "," : "") + p_s_column[c ? t_columns.p_n_value[c] + 1 : 0];
	s_line += '\n';
	std::fwrite(s_line.data(), 1, s_line.size(), p_file);
	char p_s_number[32];
	ForEachRow(r_t_report,
	           [&](size_t n_frame, const FrameRow &r_row)
	           {
		           const std::array<double, 10> p_value = t_RowValues(r_row);
		           // assign replaces the previous row's text, so one string serves the whole file.
		           s_line.assign(p_s_number, std::to_chars(p_s_number, p_s_number + 32, n_frame).ptr);
		           for (size_t c = 1; c < t_columns.n_num; ++c)
		           {
			           s_line += ',';
			           s_line += s_ShortestText(p_value[size_t(t_columns.p_n_value[c])]);
		           }
		           s_line += '\n';
		           std::fwrite(s_line.data(), 1, s_line.size(), p_file);
	           });
}

void WriteFitJSON(std::FILE *p_file, const FitReport &r_t_report)
{
	const SuperposeInput &r_input = *r_t_report.p_input;
	const Columns t_columns = t_ColumnsOf(r_t_report);
	// dump() adds the quotes and escapes itself, so the format puts none around the reference, and
	// an empty list of warnings becomes []. The temporary strings live until fprintf returns.
	std::fprintf(p_file,
	             "{\n  \"schema\": \"%s\",\n  \"reference\": %s,\n  \"pairs\": %zu,\n"
	             "  \"warnings\": %s,\n",
	             p_s_superpose_schema, nlohmann::json(r_input.s_reference_name).dump().c_str(),
	             r_input.n_pair_num,
	             nlohmann::json(r_input.warnings).dump().c_str());
	// One frame a line: a long trajectory stays readable and grep-able.
	std::fputs("  \"frames\": [", p_file);
	ForEachRow(r_t_report,
	           [&](size_t n_frame, const FrameRow &r_row)
	           {
		           const std::array<double, 10> p_value = t_RowValues(r_row);
		           // The comma goes before each frame but the first, so the loop needn't know
		           // which one is last.
		           std::string s_line = (n_frame ? ",\n    {\"frame\": " : "\n    {\"frame\": ") +
		                                std::to_string(n_frame);
		           for (size_t c = 1; c < t_columns.n_num; ++c)
			           s_line += std::string(", \"") + p_s_column[t_columns.p_n_value[c] + 1] +
			                     "\": " + s_JSONNumber(p_value[size_t(t_columns.p_n_value[c])]);
		           s_line += '}';
		           std::fputs(s_line.c_str(), p_file);
	           });
	// Without frames the bracket closes on its own line as [].
	std::fputs(r_t_report.p_rows->n_Num() == 0 ? "]\n}\n" : "\n  ]\n}\n", p_file);
}

void WritePairwise(std::FILE *p_file, const std::string &s_path, const std::vector<float> &matrix,
                   size_t n_frame_num)
{
	if (b_EndsIn(s_path, ".npy"))
	{
		// Version 1.0: the magic, the version, the header's length and the
		// header itself, padded with spaces to a multiple of 64 bytes and
		// ended by a line break, then the floats in the host's byte order.
		const char *p_s_order = (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) ? "<f4" : ">f4";
		std::string s_header =
		    std::string("{'descr': '") + p_s_order + "', 'fortran_order': False, 'shape': (" +
		    std::to_string(n_frame_num) + ", " + std::to_string(n_frame_num) + "), }";
		const size_t n_fixed = 10;
		// For 100 frames the text has 63 characters: 10 + 63 = 73, 73 % 64 = 9, so 54 spaces
		// follow, and with the line break the header has 118 bytes, 128 with the fixed part.
		s_header.append(63 - (n_fixed + s_header.size()) % 64, ' ');
		s_header += '\n';
		// The last two bytes are the header's length, low byte first, so this must come after the
		// padding and the line break are added.
		const unsigned char p_start[10] = {0x93,
		                                   'N',
		                                   'U',
		                                   'M',
		                                   'P',
		                                   'Y',
		                                   1,
		                                   0,
		                                   static_cast<unsigned char>(s_header.size() & 0xff),
		                                   static_cast<unsigned char>(s_header.size() >> 8)};
		std::fwrite(p_start, 1, sizeof(p_start), p_file);
		std::fwrite(s_header.data(), 1, s_header.size(), p_file);
		// The shape promises n_frame_num squared floats, so the matrix must hold exactly that
		// many, row by row.
		std::fwrite(matrix.data(), sizeof(float), matrix.size(), p_file);
		return;
	}
	// Any other name gets comma-separated text, a line a frame, without a heading.
	std::string s_line;
	for (size_t i = 0; i < n_frame_num; ++i)
	{
		s_line.clear();
		for (size_t j = 0; j < n_frame_num; ++j)
		{
			if (j)
				s_line += ',';
			s_line += s_ShortestText(matrix[i * n_frame_num + j]);
		}
		s_line += '\n';
		std::fwrite(s_line.data(), 1, s_line.size(), p_file);
	}
}

void WriteRMSF(std::FILE *p_file, const SuperposeInput &r_t_input, const std::vector<double> &rmsf)
{
	// Where there are atoms, pair_atoms[i] must be the atom of rmsf[i]; point lists are numbered
	// from 0 instead.
	const bool b_atoms = !r_t_input.pair_atoms.empty();
	std::string s_text = b_atoms ? "chain,residue,insertion,residue_name,atom,rmsf\n" : "point,rmsf\n";
	for (size_t i = 0; i < rmsf.size(); ++i)
	{
		if (b_atoms)
		{
			const AtomId &r_atom = r_t_input.pair_atoms[i];
			// A blank insertion code becomes an empty field, two commas in a row, so that the
			// later fields stay under their headings.
			s_text += s_CSVField(r_atom.s_chain) + ',' + std::to_string(r_atom.n_residue) + ',' +
			          (r_atom.c_insertion == ' ' ? std::string() : std::string(1, r_atom.c_insertion)) +
			          ',' + s_CSVField(r_atom.s_residue_name) + ',' + s_CSVField(r_atom.s_atom);
		}
		else
			s_text += std::to_string(i);
		s_text += ',' + s_ShortestText(rmsf[i]) + '\n';
	}
	std::fwrite(s_text.data(), 1, s_text.size(), p_file);
}

// Needs only the path and the paired input, not the results, so an unsuitable name can be refused
// before any frame is fitted.
PointFormat t_AverageFormat(const std::string &s_path, const SuperposeInput &r_t_input)
{
	// Standard output has no extension to go by; it takes the reference's format, as does a name
	// that t_FormatFor finds no format for.
	const std::optional<PointFormat> t_named =
	    b_NamesStandardOutput(s_path) ? std::nullopt : t_FormatFor(s_path, ReadOptions());
	const PointFormat t_format = t_named.value_or(r_t_input.t_reference_format);
	if (!b_WritesNewPoints(t_format))
		throw std::invalid_argument(
		    std::string("--average: a mean structure is not written as ") +
		    p_s_FormatName(t_format) +
		    (t_named ? "" : " (the reference's format)") +
		    "; name a file .pdb, .cif, .gro, .xyz, .npy, .ply, .txt or .csv");
	return t_format;
}

void WriteAverage(std::FILE *p_file, const std::string &s_path, const SuperposeInput &r_t_input,
                  const std::vector<Eigen::Vector3d> &average)
{
	const char c_separator = b_EndsIn(s_path, ".csv") ? ',' : b_EndsIn(s_path, ".tsv") ? '\t' : ' ';
	// The text is built in memory first, so if the format is refused nothing has reached p_file.
	std::ostringstream t_out;
	// The title takes the frame count as it stands now, and for a stream that is known only once
	// the frames have been read.
	WriteNewPoints(t_out, s_path, t_AverageFormat(s_path, r_t_input), average,
	               r_t_input.pair_atoms,
	               "the mean of " + std::to_string(r_t_input.n_frame_num) + " frames of " +
	                   r_t_input.s_frames_name + " superposed on " + r_t_input.s_reference_name,
	               c_separator);
	const std::string s_text = t_out.str();
	std::fwrite(s_text.data(), 1, s_text.size(), p_file);
}
