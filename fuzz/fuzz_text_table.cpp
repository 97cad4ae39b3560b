// Fuzz target of the text formats through their writer and back: the first
// byte chooses how the rest is read (three numbers a line, or columns by
// number or by header name, in file order or not: its value modulo 7; bits 3
// and 4 the delimiter: from the first line, ',', ';' or blanks; bit 5 decimal
// commas), the rest is the text.
// Whatever reads is written back unmoved and reads again to the same points.
#include <cstdint>
#include <optional>

#include "input_oracle.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t n_size)
{
	if (n_size == 0)
		return 0;
	// Columns out of file order are what the writer once truncated at.
	static const char *const p_s_columns[] = {"", "1,2,3", "3,1,2", "2,4,3", "x,y,z", "z,x,y", "E,N,H"};
	static const std::optional<PointFileStyle> p_t_style[] = {
	    std::nullopt, PointFileStyle::Commas, PointFileStyle::Semicolons, PointFileStyle::Spaces};
	ReadOptions t_options;
	t_options.s_columns = p_s_columns[p_data[0] % (sizeof(p_s_columns) / sizeof(*p_s_columns))];
	t_options.t_style = p_t_style[(p_data[0] >> 3) & 3];
	t_options.b_decimal_comma = (p_data[0] & 0x20) != 0;
	if (t_options.b_decimal_comma && t_options.t_style == PointFileStyle::Commas)
		return 0; // a usage error, refused before anything is read
	const char *p_s_name = (p_data[0] & 0x80) ? "fuzz.csv" : "fuzz.txt";
	p_CheckRoundTrip(p_s_name,
	                 std::string_view(reinterpret_cast<const char *>(p_data) + 1, n_size - 1),
	                 t_options, 0, false);
	return 0;
}
