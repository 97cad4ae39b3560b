// Runs a fuzz target once on every file named on the command line, or found
// in a directory named there (in name order), without libFuzzer: the seed
// corpus as a regression test in the configurations built with gcc.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t n_size);

namespace
{

bool b_Replay(const std::filesystem::path &r_path)
{
	std::ifstream t_file(r_path, std::ios::binary);
	if (!t_file)
	{
		std::fprintf(stderr, "%s: cannot read\n", r_path.c_str());
		return false;
	}
	const std::vector<char> v_byte((std::istreambuf_iterator<char>(t_file)),
	                               std::istreambuf_iterator<char>());
	LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(v_byte.data()), v_byte.size());
	return true;
}

} // namespace

int main(int n_arg_num, char **p_arg)
{
	int n_run_num = 0;
	bool b_ok = true;
	for (int i = 1; i < n_arg_num; ++i)
	{
		const std::filesystem::path t_path(p_arg[i]);
		std::vector<std::filesystem::path> v_file;
		if (std::filesystem::is_directory(t_path))
		{
			for (const auto &r_entry : std::filesystem::directory_iterator(t_path))
				if (r_entry.is_regular_file())
					v_file.push_back(r_entry.path());
			std::sort(v_file.begin(), v_file.end());
		}
		else
			v_file.push_back(t_path);
		for (const std::filesystem::path &r_file : v_file)
		{
			b_ok = b_Replay(r_file) && b_ok;
			++n_run_num;
		}
	}
	std::printf("%d inputs replayed\n", n_run_num);
	// An empty corpus is a mistake in the build, not a pass.
	return (b_ok && n_run_num > 0) ? 0 : 1;
}
