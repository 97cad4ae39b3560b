// The point reader on a large file: bytes per second through CPointReader, and
// t_ReadPointList, which also stores the points. The file is written once, to
// the temporary folder, and read from the page cache.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "tarnwick/point_file.h"

namespace
{

// "x y z" lines with seven significant digits, as a scanner or a tracker writes them.
std::string s_PointFile(long n_point_num)
{
	const char *p_s_folder = std::getenv("TMPDIR");
	const std::string s_path = std::string(p_s_folder ? p_s_folder : "/tmp") +
	                           "/tarnwick_bench_points_" + std::to_string(n_point_num) + ".txt";
	if (std::FILE *p_file = std::fopen(s_path.c_str(), "rb"))
	{
		std::fclose(p_file);
		return s_path; // written by an earlier run
	}
	const std::string s_temp_path = s_path + ".part";
	std::FILE *p_file = std::fopen(s_temp_path.c_str(), "wb");
	unsigned n_state = 1;
	auto f_random = [&n_state]
	{
		n_state = n_state * 1103515245u + 12345u;
		return double(n_state >> 8) / double(1u << 24) * 200 - 100;
	};
	for (long i = 0; i < n_point_num; ++i)
		std::fprintf(p_file, "%.7g %.7g %.7g\n", f_random(), f_random(), f_random());
	std::fclose(p_file);
	std::rename(s_temp_path.c_str(), s_path.c_str());
	return s_path;
}

long n_FileSize(const std::string &s_path)
{
	std::FILE *p_file = std::fopen(s_path.c_str(), "rb");
	std::fseek(p_file, 0, SEEK_END);
	const long n_size = std::ftell(p_file);
	std::fclose(p_file);
	return n_size;
}

void BM_Reader(benchmark::State &r_state)
{
	const std::string s_path = s_PointFile(r_state.range(0));
	for (auto _ : r_state)
	{
		CPointReader t_reader(s_path);
		Vector3<double> v_point, v_sum(0, 0, 0);
		while (t_reader.b_Next(v_point))
			v_sum += v_point;
		benchmark::DoNotOptimize(v_sum);
	}
	r_state.SetBytesProcessed(int64_t(r_state.iterations()) * n_FileSize(s_path));
	r_state.counters["points"] = double(r_state.range(0));
}

void BM_ReadPointList(benchmark::State &r_state)
{
	const std::string s_path = s_PointFile(r_state.range(0));
	for (auto _ : r_state)
	{
		PointList vertex_list = t_ReadPointList(s_path);
		benchmark::DoNotOptimize(vertex_list.data());
	}
	r_state.SetBytesProcessed(int64_t(r_state.iterations()) * n_FileSize(s_path));
}

} // namespace

BENCHMARK(BM_Reader)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPointList)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
