// The reading layer on large files, each beside a plain read of the same
// bytes (what cat does): text through CPointReader, t_ReadPointList,
// t_ReadInput and a pair of files as tarnwick-align reads them, NumPy arrays
// and binary PLY. The files are written once, to the temporary folder, and
// read from the page cache; bench/loadtxt_ratio.py times numpy.loadtxt on the
// same text files.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "tarnwick/point_input.h"
#include "options/input_options.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

std::string s_BenchPath(const std::string &s_name)
{
	const char *p_s_folder = std::getenv("TMPDIR");
	return std::string(p_s_folder ? p_s_folder : "/tmp") + "/tarnwick_bench_" + s_name;
}

// The file at s_path, written by write(p_file) unless an earlier run wrote it.
template <class CWrite>
std::string s_Cached(const std::string &s_path, CWrite write)
{
	if (std::FILE *p_file = std::fopen(s_path.c_str(), "rb"))
	{
		std::fclose(p_file);
		return s_path;
	}
	const std::string s_temp_path = s_path + ".part";
	std::FILE *p_file = std::fopen(s_temp_path.c_str(), "wb");
	write(p_file);
	std::fclose(p_file);
	std::rename(s_temp_path.c_str(), s_path.c_str());
	return s_path;
}

// Uniform in (-100, 100), the same sequence for the same seed.
struct Random
{
	unsigned n_state;
	double operator()()
	{
		n_state = n_state * 1103515245u + 12345u;
		return double(n_state >> 8) / double(1u << 24) * 200 - 100;
	}
};

// "x y z" lines with seven significant digits, as a scanner or a tracker writes them.
std::string s_PointFile(long n_point_num, unsigned n_seed = 1)
{
	const std::string s_suffix = (n_seed == 1) ? "" : "_" + std::to_string(n_seed);
	return s_Cached(s_BenchPath("points_" + std::to_string(n_point_num) + s_suffix + ".txt"),
	                [&](std::FILE *p_file)
	                {
		                Random t_random{n_seed};
		                for (long i = 0; i < n_point_num; ++i)
			                std::fprintf(p_file, "%.7g %.7g %.7g\n", t_random(), t_random(),
			                             t_random());
	                });
}

// Version 1.0 with a 118-byte dict: the data start at byte 128.
std::string s_NpyFile(long n_point_num, bool b_float64)
{
	return s_Cached(
	    s_BenchPath("points_" + std::to_string(n_point_num) + (b_float64 ? "_f8" : "_f4") + ".npy"),
	    [&](std::FILE *p_file)
	    {
		    std::string s_dict = std::string("{'descr': '") + (b_float64 ? "<f8" : "<f4") +
		                         "', 'fortran_order': False, 'shape': (" +
		                         std::to_string(n_point_num) + ", 3), }";
		    s_dict.resize(117, ' ');
		    s_dict += '\n';
		    std::fwrite("\x93NUMPY\x01\x00\x76\x00", 1, 10, p_file);
		    std::fwrite(s_dict.data(), 1, s_dict.size(), p_file);
		    Random t_random{7};
		    for (long i = 0; i < 3 * n_point_num; ++i)
		    {
			    const double f_value = t_random();
			    const float f_single = float(f_value);
			    if (b_float64)
				    std::fwrite(&f_value, sizeof(f_value), 1, p_file);
			    else
				    std::fwrite(&f_single, sizeof(f_single), 1, p_file);
		    }
	    });
}

// Binary little-endian vertices of float x, y, z and a uchar intensity, as scanners write them.
std::string s_PlyFile(long n_point_num)
{
	return s_Cached(
	    s_BenchPath("points_" + std::to_string(n_point_num) + ".ply"),
	    [&](std::FILE *p_file)
	    {
		    std::fprintf(p_file,
		                 "ply\nformat binary_little_endian 1.0\nelement vertex %ld\n"
		                 "property float x\nproperty float y\nproperty float z\n"
		                 "property uchar intensity\nend_header\n",
		                 n_point_num);
		    Random t_random{11};
		    for (long i = 0; i < n_point_num; ++i)
		    {
			    const float p_xyz[3] = {float(t_random()), float(t_random()), float(t_random())};
			    std::fwrite(p_xyz, sizeof(p_xyz), 1, p_file);
			    std::fputc(int(i & 0xff), p_file);
		    }
	    });
}

long n_FileSize(const std::string &s_path)
{
	std::FILE *p_file = std::fopen(s_path.c_str(), "rb");
	std::fseek(p_file, 0, SEEK_END);
	const long n_size = std::ftell(p_file);
	std::fclose(p_file);
	return n_size;
}

// Every byte of the files through read(2) in blocks of a megabyte, as cat reads them.
void PlainRead(benchmark::State &r_state, const std::vector<std::string> &paths)
{
	std::vector<char> buffer(size_t(1) << 20);
	int64_t n_bytes = 0;
	for (auto _ : r_state)
	{
		for (const std::string &s_path : paths)
		{
			const int n_fd = open(s_path.c_str(), O_RDONLY);
			ssize_t n_read;
			while ((n_read = read(n_fd, buffer.data(), buffer.size())) > 0)
				benchmark::DoNotOptimize(buffer.data());
			close(n_fd);
		}
	}
	for (const std::string &s_path : paths)
		n_bytes += n_FileSize(s_path);
	r_state.SetBytesProcessed(int64_t(r_state.iterations()) * n_bytes);
}

void ReadInputs(benchmark::State &r_state, const std::vector<std::string> &paths)
{
	int64_t n_bytes = 0;
	for (auto _ : r_state)
	{
		for (const std::string &s_path : paths)
		{
			const PointInput t_input = t_ReadInput(s_path, ReadOptions());
			benchmark::DoNotOptimize(t_input.points.data());
		}
	}
	for (const std::string &s_path : paths)
		n_bytes += n_FileSize(s_path);
	r_state.SetBytesProcessed(int64_t(r_state.iterations()) * n_bytes);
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

// The pair of text files tarnwick-align reads, five million points each.
std::vector<std::string> t_TextPair()
{
	return {s_PointFile(5000000, 1), s_PointFile(5000000, 2)};
}

void BM_PlainReadTextPair(benchmark::State &r_state)
{
	PlainRead(r_state, t_TextPair());
}

// The pair as tarnwick-align and the window read it: both files (side by
// side), paired by order, the points in place.
void BM_ReadFirstFramesTextPair(benchmark::State &r_state)
{
	const std::vector<std::string> paths = t_TextPair();
	const InputPlan t_plan = t_InputPlan(InputOptions(), paths[0], paths[1]);
	for (auto _ : r_state)
	{
		const FirstFrames t_frames = t_ReadFirstFrames(paths[0], paths[1], t_plan);
		benchmark::DoNotOptimize(t_frames.points_B.data());
	}
	r_state.SetBytesProcessed(int64_t(r_state.iterations()) *
	                          (n_FileSize(paths[0]) + n_FileSize(paths[1])));
}

void BM_ReadInputTextPair(benchmark::State &r_state)
{
	ReadInputs(r_state, t_TextPair());
}

void BM_PlainReadNpy(benchmark::State &r_state)
{
	PlainRead(r_state, {s_NpyFile(10000000, r_state.range(0) == 8)});
}

void BM_ReadInputNpy(benchmark::State &r_state)
{
	ReadInputs(r_state, {s_NpyFile(10000000, r_state.range(0) == 8)});
}

void BM_PlainReadPly(benchmark::State &r_state)
{
	PlainRead(r_state, {s_PlyFile(10000000)});
}

void BM_ReadInputPly(benchmark::State &r_state)
{
	ReadInputs(r_state, {s_PlyFile(10000000)});
}

} // namespace

BENCHMARK(BM_Reader)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPointList)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadTextPair)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadInputTextPair)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFirstFramesTextPair)->Unit(benchmark::kMillisecond)->UseRealTime();
// The argument is the bytes of a value: float32 or float64.
BENCHMARK(BM_PlainReadNpy)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadInputNpy)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadPly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadInputPly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
