// Fuzz target of the reader and writer of GRO structures and trajectories:
// the first byte chooses whether all atoms are read, only C-alpha atoms or a
// selection (both through the structure's path), the rest is the file; read,
// written back unmoved and read again.
#include <cmath>
#include <cstdint>

#include "input_oracle.h"

using namespace tarnwick;

namespace
{

// Half the step of a coordinate written back, in Å: the writer gives a field
// as wide as the distance w between the first atom line's decimal points
// w - 5 decimals of nm, found here as the reader finds it. For a gzip input,
// whose text is not at hand, the loosest of them: no decimals.
double f_HalfStep(std::string_view s_file)
{
	using namespace std::string_view_literals;
	constexpr double f_loosest = 5;
	constexpr size_t n_id_width = 20;
	if (s_file.substr(0, 2) == "\x1f\x8b"sv)
		return f_loosest;
	if (s_file.substr(0, 3) == "\xef\xbb\xbf"sv)
		s_file.remove_prefix(3);
	for (int n_line = 0; n_line < 2; ++n_line)
	{
		const size_t n_end = s_file.find('\n');
		if (n_end == std::string_view::npos)
			return f_loosest;
		s_file.remove_prefix(n_end + 1);
	}
	const std::string_view s_atom = s_file.substr(0, s_file.find('\n'));
	const size_t n_first = s_atom.find('.', n_id_width);
	const size_t n_second =
	    (n_first == std::string_view::npos) ? n_first : s_atom.find('.', n_first + 1);
	if (n_second == std::string_view::npos)
		return f_loosest;
	return std::fmin(f_loosest, 5 * std::pow(10.0, 5.0 - double(n_second - n_first)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t n_size)
{
	if (n_size == 0)
		return 0;
	ReadOptions t_options;
	t_options.b_ca = p_data[0] & 1;
	if (p_data[0] & 2)
		t_options.s_select = "///2-4/N,C";
	const std::string_view s_file(reinterpret_cast<const char *>(p_data) + 1, n_size - 1);
	// A moved field that outgrows its columns is refused by the writer; the
	// relative part covers nm times ten and back.
	p_CheckRoundTrip("fuzz.gro", s_file, t_options, f_HalfStep(s_file) * (1 + 1e-9), true, 1e-12);
	return 0;
}
