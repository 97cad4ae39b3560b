// Fuzz target of the point reader: any bytes give points or one PointFileError
// with a place inside the text; never a crash, a hang or a non-finite point.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tarnwick/text_points.h"

using namespace feldspar;
using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t n_size)
{
	const std::string_view s_text(reinterpret_cast<const char *>(p_data), n_size);
	size_t n_line_num = 1;
	for (const char c : s_text)
		n_line_num += (c == '\n');
	CPointReader t_reader("fuzz.txt", s_text);
	Vector3<double> v_point;
	try
	{
		while (t_reader.b_Next(v_point))
		{
			for (int k = 0; k < 3; ++k)
			{
				if (!std::isfinite(v_point[k]) || std::fabs(v_point[k]) > 3.4028234663852886e38)
					std::abort();
			}
		}
	}
	catch (const PointFileError &r_error)
	{
		if (r_error.n_line < 1 || r_error.n_line > n_line_num || r_error.n_column < 1)
			std::abort();
	}
	return 0;
}
