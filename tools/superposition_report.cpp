// Every row from the same fits, so that the table, CSV and JSON hold the same numbers.
#include "tools/superposition_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <streambuf>

#include <nlohmann/json.hpp>

#include "tarnwick/point_writer.h"
#include "tools/json_text.h"
#include "tools/number_text.h"

using namespace tarnwick;

namespace
{

constexpr const char *p_s_column[] = {"frame", "rmsd", "qw", "qx", "qy",
                                      "qz",    "tx",   "ty", "tz", "scale"};

size_t n_ColumnNum(const FitReport &r_t_report)
{
	return r_t_report.b_with_scale ? 10 : 9;
}

// The numbers of a row after its frame number, in the columns' order.
std::array<double, 9> t_RowValues(const FrameFit &r_fit)
{
	const Eigen::Quaterniond &q = r_fit.t_rotation;
	const Eigen::Vector3d &v = r_fit.v_translation;
	return {r_fit.f_rmsd, q.w(), q.x(), q.y(), q.z(), v.x(), v.y(), v.z(), r_fit.f_scale};
}

// The cells of a table row; unit components in fixed point so that their digits line up.
void TableCells(size_t n_frame, const FrameFit &r_fit, size_t n_column_num, char (*p_s_cell)[32])
{
	const std::array<double, 9> p_value = t_RowValues(r_fit);
	std::snprintf(p_s_cell[0], 32, "%zu", n_frame);
	for (size_t c = 1; c < n_column_num; ++c)
	{
		const bool b_unit = c >= 2 && c <= 5;
		std::snprintf(p_s_cell[c], 32, b_unit ? "%.6f" : "%.6g", p_value[c - 1]);
		// A component that rounds to zero reads 0.000000, whatever its sign.
		if (b_unit && std::strcmp(p_s_cell[c], "-0.000000") == 0)
			std::memmove(p_s_cell[c], p_s_cell[c] + 1, std::strlen(p_s_cell[c]));
	}
}

// Writes to a C stream, whose errors the output set reports at its commit.
class CFileBuffer : public std::streambuf
{
public:
	explicit CFileBuffer(std::FILE *p_file) : m_p_file(p_file) {}

protected:
	std::streamsize xsputn(const char *p_s, std::streamsize n_size) override
	{
		return std::streamsize(std::fwrite(p_s, 1, size_t(n_size), m_p_file));
	}
	int_type overflow(int_type c) override
	{
		if (traits_type::eq_int_type(c, traits_type::eof()))
			return traits_type::not_eof(c);
		return std::fputc(c, m_p_file) == EOF ? traits_type::eof() : c;
	}

private:
	std::FILE *m_p_file;
};

std::string s_JSONNumber(double f_value)
{
	return std::isfinite(f_value) ? s_ShortestText(f_value) : "null";
}

bool b_EndsInNpy(const std::string &s_path)
{
	if (s_path.size() < 4)
		return false;
	std::string s_end = s_path.substr(s_path.size() - 4);
	std::transform(s_end.begin(), s_end.end(), s_end.begin(),
	               [](unsigned char c) { return char(std::tolower(c)); });
	return s_end == ".npy";
}

} // namespace

void WriteFitTable(std::FILE *p_file, const FitReport &r_t_report)
{
	const std::vector<FrameFit> &r_fits = *r_t_report.p_fits;
	const size_t n_column_num = n_ColumnNum(r_t_report);
	// Two passes over the fits, the first for the widths, rather than every cell held.
	size_t p_n_width[10];
	char p_s_cell[10][32];
	for (size_t c = 0; c < n_column_num; ++c)
		p_n_width[c] = std::strlen(p_s_column[c]);
	for (size_t f = 0; f < r_fits.size(); ++f)
	{
		TableCells(f, r_fits[f], n_column_num, p_s_cell);
		for (size_t c = 0; c < n_column_num; ++c)
			p_n_width[c] = std::max(p_n_width[c], std::strlen(p_s_cell[c]));
	}
	std::fprintf(p_file, "reference: %s\npairs: %zu\n",
	             r_t_report.p_input->s_reference_name.c_str(), r_t_report.p_input->n_pair_num);
	// The header's names are right-aligned over their numbers, as the numbers are.
	auto WriteLine = [&](const char *const *p_s_text)
	{
		for (size_t c = 0; c < n_column_num; ++c)
			std::fprintf(p_file, c ? "  %*s" : "%*s", int(p_n_width[c]), p_s_text[c]);
		std::fputc('\n', p_file);
	};
	WriteLine(p_s_column);
	for (size_t f = 0; f < r_fits.size(); ++f)
	{
		TableCells(f, r_fits[f], n_column_num, p_s_cell);
		const char *p_s_text[10];
		for (size_t c = 0; c < n_column_num; ++c)
			p_s_text[c] = p_s_cell[c];
		WriteLine(p_s_text);
	}
}

void WriteFitCSV(std::FILE *p_file, const FitReport &r_t_report)
{
	const size_t n_column_num = n_ColumnNum(r_t_report);
	for (size_t c = 0; c < n_column_num; ++c)
		std::fprintf(p_file, c ? ",%s" : "%s", p_s_column[c]);
	std::fputc('\n', p_file);
	const std::vector<FrameFit> &r_fits = *r_t_report.p_fits;
	for (size_t f = 0; f < r_fits.size(); ++f)
	{
		const std::array<double, 9> p_value = t_RowValues(r_fits[f]);
		std::string s_line = std::to_string(f);
		for (size_t c = 1; c < n_column_num; ++c)
			s_line += ',' + s_ShortestText(p_value[c - 1]);
		s_line += '\n';
		std::fputs(s_line.c_str(), p_file);
	}
}

void WriteFitJSON(std::FILE *p_file, const FitReport &r_t_report)
{
	const SuperposeInput &r_input = *r_t_report.p_input;
	const size_t n_column_num = n_ColumnNum(r_t_report);
	std::fprintf(p_file,
	             "{\n  \"schema\": \"%s\",\n  \"reference\": %s,\n  \"pairs\": %zu,\n"
	             "  \"warnings\": %s,\n",
	             p_s_superpose_schema, nlohmann::json(r_input.s_reference_name).dump().c_str(),
	             r_input.n_pair_num,
	             nlohmann::json(r_input.warnings).dump().c_str());
	// One frame a line: a long trajectory stays readable and grep-able.
	std::fputs("  \"frames\": [", p_file);
	const std::vector<FrameFit> &r_fits = *r_t_report.p_fits;
	for (size_t f = 0; f < r_fits.size(); ++f)
	{
		const std::array<double, 9> p_value = t_RowValues(r_fits[f]);
		std::string s_line = (f ? ",\n    {\"frame\": " : "\n    {\"frame\": ") + std::to_string(f);
		for (size_t c = 1; c < n_column_num; ++c)
			s_line += std::string(", \"") + p_s_column[c] + "\": " + s_JSONNumber(p_value[c - 1]);
		s_line += '}';
		std::fputs(s_line.c_str(), p_file);
	}
	std::fputs(r_fits.empty() ? "]\n}\n" : "\n  ]\n}\n", p_file);
}

void WritePairwise(std::FILE *p_file, const std::string &s_path, const std::vector<float> &matrix,
                   size_t n_frame_num)
{
	if (b_EndsInNpy(s_path))
	{
		// Version 1.0: the magic, the version, the header's length and the
		// header itself, padded with spaces to a multiple of 64 bytes and
		// ended by a line break, then the floats in the host's byte order.
		const char *p_s_order = (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) ? "<f4" : ">f4";
		std::string s_header =
		    std::string("{'descr': '") + p_s_order + "', 'fortran_order': False, 'shape': (" +
		    std::to_string(n_frame_num) + ", " + std::to_string(n_frame_num) + "), }";
		const size_t n_fixed = 10;
		s_header.append(63 - (n_fixed + s_header.size()) % 64, ' ');
		s_header += '\n';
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
		std::fwrite(matrix.data(), sizeof(float), matrix.size(), p_file);
		return;
	}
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

void WriteSuperposedFrames(std::FILE *p_file, const FitReport &r_t_report)
{
	const SuperposeInput &r_input = *r_t_report.p_input;
	std::vector<Motion> motions;
	motions.reserve(r_t_report.p_fits->size());
	for (const FrameFit &r_fit : *r_t_report.p_fits)
		motions.push_back(Motion{r_fit.t_matrix, r_fit.v_translation, r_fit.f_scale});
	CFileBuffer t_buffer(p_file);
	std::ostream t_out(&t_buffer);
	std::vector<std::string> warnings;
	WriteMovedFrames(t_out, r_input.t_frames, motions.data(),
	                 "frames of " + r_input.t_frames.s_name + " superposed on " +
	                     r_input.s_reference_name,
	                 &warnings);
	for (const std::string &s_warning : warnings)
		std::fprintf(stderr, "warning: %s\n", s_warning.c_str());
}
