// The batch engine on trajectories of float32 frames (a random rotation, a
// translation of a few spreads and noise of 1 % of the spread a frame), beside
// t_Register, gemmi's superposition and a plain read of the same floats. Rows
// report the time per point and frame ("per_atom") and per frame
// ("per_frame"); build with the release preset. With --write-frames=DIR the
// frames of each size and the engine's RMSDs go to DIR for mdtraj_rmsd.py,
// which times MDTraj on the same frames.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gemmi/qcp.hpp>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "tarnwick/batch.h"
#include "tarnwick/registration.h"

using namespace tarnwick;

namespace
{

// Every trajectory of the per-size rows holds this many points in all, 96 MiB
// of floats: well beyond the caches, as a trajectory read from a file is.
constexpr size_t n_trajectory_point_num = size_t(1) << 23;

struct Trajectory
{
	size_t n_point_num, n_frame_num;
	std::vector<float> reference; // n x 3
	std::vector<float> frames;    // frames x n x 3

	FrameView t_View() const
	{
		return FrameView{frames.data(), n_frame_num, n_point_num, 3 * n_point_num};
	}
};

Trajectory t_MakeTrajectory(size_t n_point_num, size_t n_frame_num)
{
	std::mt19937 t_random{uint32_t(n_point_num)};
	std::normal_distribution<double> t_normal;
	std::uniform_real_distribution<double> t_uniform(-3, 3);
	Trajectory t{n_point_num, n_frame_num, std::vector<float>(3 * n_point_num),
	             std::vector<float>(3 * n_point_num * n_frame_num)};
	for (float &r_f : t.reference)
		r_f = float(t_normal(t_random));
	for (size_t f = 0; f < n_frame_num; ++f)
	{
		const Eigen::Matrix3d R = Eigen::Quaterniond(t_normal(t_random), t_normal(t_random),
		                                             t_normal(t_random), t_normal(t_random))
		                              .normalized()
		                              .toRotationMatrix();
		const Eigen::Vector3d v_offset(t_uniform(t_random), t_uniform(t_random),
		                               t_uniform(t_random));
		float *p_frame = &t.frames[3 * n_point_num * f];
		for (size_t i = 0; i < n_point_num; ++i)
		{
			const Eigen::Vector3d b =
			    R * Eigen::Vector3d(t.reference[3 * i], t.reference[3 * i + 1],
			                        t.reference[3 * i + 2]) +
			    v_offset;
			for (int k = 0; k < 3; ++k)
				p_frame[3 * i + k] = float(b(k) + 0.01 * t_normal(t_random));
		}
	}
	return t;
}

// Built once for every row; n_frame_num 0 for the frames of n_trajectory_point_num points.
const Trajectory &r_TrajectoryOf(size_t n_point_num, size_t n_frame_num = 0)
{
	static std::map<std::pair<size_t, size_t>, Trajectory> trajectory_map;
	if (n_frame_num == 0)
		n_frame_num = n_trajectory_point_num / n_point_num;
	const auto t_key = std::make_pair(n_point_num, n_frame_num);
	auto p_entry = trajectory_map.find(t_key);
	if (p_entry == trajectory_map.end())
		p_entry = trajectory_map.emplace(t_key, t_MakeTrajectory(n_point_num, n_frame_num)).first;
	return p_entry->second;
}

void SetCounters(benchmark::State &r_state, const Trajectory &r_t, double f_unit_num_per_frame = 1)
{
	const double f_frame_num = double(r_t.n_frame_num) * f_unit_num_per_frame;
	r_state.counters["per_atom"] = benchmark::Counter(
	    f_frame_num * double(r_t.n_point_num),
	    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	r_state.counters["per_frame"] = benchmark::Counter(
	    f_frame_num, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BatchOptions t_Options(Method t_method, int n_thread_num = 1,
                       BatchKernel t_kernel = BatchKernel::Automatic)
{
	BatchOptions t_options;
	t_options.t_method = t_method;
	t_options.n_thread_num = n_thread_num;
	t_options.t_kernel = t_kernel;
	return t_options;
}

// Every frame's rotation, translation and RMSD.
void BM_Fit(benchmark::State &r_state, Method t_method, BatchKernel t_kernel)
{
	if (!b_KernelAvailable(t_kernel))
		return r_state.SkipWithError("this processor does not run the kernel");
	const Trajectory &r_t = r_TrajectoryOf(size_t(r_state.range(0)));
	const CBatchReference t_reference(r_t.reference.data(), r_t.n_point_num);
	std::vector<FrameFit> fits(r_t.n_frame_num);
	const BatchOptions t_options = t_Options(t_method, 1, t_kernel);
	for (auto _ : r_state)
	{
		FitFrames(t_reference, r_t.t_View(), t_options, fits.data());
		benchmark::ClobberMemory();
	}
	SetCounters(r_state, r_t);
}

// Only every frame's RMSD, as MDTraj's rmsd gives it.
void BM_RMSD(benchmark::State &r_state, Method t_method,
             BatchKernel t_kernel = BatchKernel::Automatic)
{
	if (!b_KernelAvailable(t_kernel))
		return r_state.SkipWithError("this processor does not run the kernel");
	const Trajectory &r_t = r_TrajectoryOf(size_t(r_state.range(0)));
	const CBatchReference t_reference(r_t.reference.data(), r_t.n_point_num);
	std::vector<double> rmsds(r_t.n_frame_num);
	const BatchOptions t_options = t_Options(t_method, 1, t_kernel);
	for (auto _ : r_state)
	{
		FrameRMSDs(t_reference, r_t.t_View(), t_options, rmsds.data());
		benchmark::ClobberMemory();
	}
	SetCounters(r_state, r_t);
}

// The window's step on each frame, as the lists it takes (made before the
// timing), and a pass over the residuals for the RMSD.
void BM_Register(benchmark::State &r_state, bool b_with_rmsd)
{
	const Trajectory &r_t = r_TrajectoryOf(size_t(r_state.range(0)));
	const size_t n = r_t.n_point_num;
	PointList vertex_listA(n);
	std::memcpy(vertex_listA.data(), r_t.reference.data(), 3 * n * sizeof(float));
	std::vector<PointList> frames(r_t.n_frame_num, PointList(n));
	for (size_t f = 0; f < r_t.n_frame_num; ++f)
		std::memcpy(frames[f].data(), &r_t.frames[3 * n * f], 3 * n * sizeof(float));
	for (auto _ : r_state)
	{
		for (const PointList &r_frame : frames)
		{
			const Estimate t_estimate = t_Register(3, vertex_listA, r_frame, nullptr);
			float f_rmsd = 0;
			if (b_with_rmsd)
			{
				float f_sum2 = 0;
				for (size_t i = 0; i < n; ++i)
					f_sum2 += (t_estimate.t_transform.v_Transform_Pos(r_frame[i]) - vertex_listA[i])
					              .f_Length2();
				f_rmsd = std::sqrt(f_sum2 / float(n));
			}
			benchmark::DoNotOptimize(t_estimate);
			benchmark::DoNotOptimize(f_rmsd);
		}
	}
	SetCounters(r_state, r_t);
}

// gemmi's superposition (rotation, translation and RMSD) on the same frames
// in its double positions, converted before the timing.
void BM_Gemmi(benchmark::State &r_state)
{
	const Trajectory &r_t = r_TrajectoryOf(size_t(r_state.range(0)));
	const size_t n = r_t.n_point_num;
	auto v_Positions = [n](const float *p)
	{
		std::vector<gemmi::Position> positions(n);
		for (size_t i = 0; i < n; ++i)
			positions[i] = gemmi::Position(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
		return positions;
	};
	const std::vector<gemmi::Position> reference = v_Positions(r_t.reference.data());
	std::vector<gemmi::Position> frames;
	frames.reserve(n * r_t.n_frame_num);
	for (size_t f = 0; f < r_t.n_frame_num; ++f)
	{
		const std::vector<gemmi::Position> frame = v_Positions(&r_t.frames[3 * n * f]);
		frames.insert(frames.end(), frame.begin(), frame.end());
	}
	for (auto _ : r_state)
	{
		for (size_t f = 0; f < r_t.n_frame_num; ++f)
		{
			gemmi::SupResult t_result =
			    gemmi::superpose_positions(reference.data(), &frames[n * f], n, nullptr);
			benchmark::DoNotOptimize(t_result);
		}
	}
	SetCounters(r_state, r_t);
}

// Adds up the frames' floats as 32-bit words, in 16 independent lanes that
// the compiler vectorises: the bytes every row reads, at no arithmetic cost.
uint32_t n_WordSum(const float *p_float, size_t n_float_num)
{
	constexpr size_t n_lane_num = 16;
	uint32_t p_sum[n_lane_num] = {};
	size_t i = 0;
	for (; i + n_lane_num <= n_float_num; i += n_lane_num)
	{
		for (size_t k = 0; k < n_lane_num; ++k)
		{
			uint32_t n_word;
			std::memcpy(&n_word, p_float + i + k, 4);
			p_sum[k] += n_word;
		}
	}
	uint32_t n_total = 0;
	for (; i < n_float_num; ++i)
	{
		uint32_t n_word;
		std::memcpy(&n_word, p_float + i, 4);
		n_total += n_word;
	}
	for (const uint32_t n_sum : p_sum)
		n_total += n_sum;
	return n_total;
}

void BM_PlainRead(benchmark::State &r_state)
{
	const Trajectory &r_t = r_TrajectoryOf(size_t(r_state.range(0)));
	const int n_thread_num = int(r_state.range(1));
	const size_t n_float_num = r_t.frames.size();
	for (auto _ : r_state)
	{
		std::vector<uint32_t> sums(size_t(n_thread_num), 0);
		std::vector<std::thread> threads;
		for (int k = 1; k < n_thread_num; ++k)
		{
			const size_t n_begin = n_float_num * size_t(k) / size_t(n_thread_num) / 48 * 48;
			const size_t n_end = n_float_num * size_t(k + 1) / size_t(n_thread_num) / 48 * 48;
			threads.emplace_back(
			    [&, k, n_begin, n_end]()
			    { sums[size_t(k)] = n_WordSum(&r_t.frames[n_begin], n_end - n_begin); });
		}
		sums[0] = n_WordSum(r_t.frames.data(), n_float_num / size_t(n_thread_num) / 48 * 48);
		for (std::thread &r_thread : threads)
			r_thread.join();
		benchmark::DoNotOptimize(sums.data());
		benchmark::ClobberMemory();
	}
	SetCounters(r_state, r_t);
}

// The fits spread over threads, wall time.
void BM_FitThreads(benchmark::State &r_state)
{
	const Trajectory &r_t = r_TrajectoryOf(size_t(r_state.range(0)));
	const CBatchReference t_reference(r_t.reference.data(), r_t.n_point_num);
	std::vector<FrameFit> fits(r_t.n_frame_num);
	const BatchOptions t_options = t_Options(Method::Qcp, int(r_state.range(1)));
	for (auto _ : r_state)
	{
		FitFrames(t_reference, r_t.t_View(), t_options, fits.data());
		benchmark::ClobberMemory();
	}
	SetCounters(r_state, r_t);
}

// The fixed cost of a frame: frames of a few points, all in the first cache.
void BM_FixedCost(benchmark::State &r_state, bool b_with_rotation, BatchKernel t_kernel)
{
	if (!b_KernelAvailable(t_kernel))
		return r_state.SkipWithError("this processor does not run the kernel");
	const Trajectory &r_t = r_TrajectoryOf(size_t(r_state.range(0)), 1024);
	const CBatchReference t_reference(r_t.reference.data(), r_t.n_point_num);
	std::vector<FrameFit> fits(r_t.n_frame_num);
	std::vector<double> rmsds(r_t.n_frame_num);
	const BatchOptions t_options = t_Options(Method::Qcp, 1, t_kernel);
	for (auto _ : r_state)
	{
		if (b_with_rotation)
			FitFrames(t_reference, r_t.t_View(), t_options, fits.data());
		else
			FrameRMSDs(t_reference, r_t.t_View(), t_options, rmsds.data());
		benchmark::ClobberMemory();
	}
	SetCounters(r_state, r_t);
}

// All pairs of 2000 frames of 1000 points; per_frame and per_atom count pairs.
void BM_Pairwise(benchmark::State &r_state)
{
	const Trajectory &r_t = r_TrajectoryOf(1000, 2000);
	std::vector<float> matrix(r_t.n_frame_num * r_t.n_frame_num);
	const BatchOptions t_options = t_Options(Method::Qcp, int(r_state.range(0)));
	for (auto _ : r_state)
	{
		PairwiseRMSD(r_t.t_View(), nullptr, t_options, matrix.data());
		benchmark::ClobberMemory();
	}
	SetCounters(r_state, r_t, double(r_t.n_frame_num - 1) / 2);
}

void Sizes(benchmark::internal::Benchmark *p_benchmark)
{
	p_benchmark->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
}

void Threads(benchmark::internal::Benchmark *p_benchmark)
{
	for (const int n_point_num : {1000, 10000})
		for (const int n_thread_num : {1, 2, 4, 8})
			p_benchmark->Args({n_point_num, n_thread_num});
	p_benchmark->UseRealTime()->Unit(benchmark::kMillisecond);
}

// --write-frames=DIR: each size's frames to DIR/frames_N.f32 (frames x N x 3,
// then the reference's N x 3) and the engine's RMSD of each frame to
// DIR/rmsd_N.f64; 0 when all are written.
int n_WriteFrames(const std::string &s_dir)
{
	auto b_Write = [](const std::string &s_path, const void *p_data, size_t n_byte_num)
	{
		std::FILE *p_file = std::fopen(s_path.c_str(), "wb");
		const bool b_written = p_file && std::fwrite(p_data, 1, n_byte_num, p_file) == n_byte_num;
		if (p_file && std::fclose(p_file) == 0 && b_written)
			return true;
		std::fprintf(stderr, "bench_batch: cannot write %s\n", s_path.c_str());
		return false;
	};
	for (const size_t n : {100, 1000, 10000})
	{
		const Trajectory &r_t = r_TrajectoryOf(n);
		std::vector<float> floats = r_t.frames;
		floats.insert(floats.end(), r_t.reference.begin(), r_t.reference.end());
		const CBatchReference t_reference(r_t.reference.data(), n);
		std::vector<double> rmsds(r_t.n_frame_num);
		FrameRMSDs(t_reference, r_t.t_View(), t_Options(Method::Qcp), rmsds.data());
		const std::string s_stem = s_dir + "/", s_size = std::to_string(n);
		if (!b_Write(s_stem + "frames_" + s_size + ".f32", floats.data(),
		             floats.size() * sizeof(float)) ||
		    !b_Write(s_stem + "rmsd_" + s_size + ".f64", rmsds.data(),
		             rmsds.size() * sizeof(double)))
			return 1;
	}
	return 0;
}

} // namespace

BENCHMARK_CAPTURE(BM_Fit, Qcp, Method::Qcp, BatchKernel::Automatic)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Fit, Coutsias, Method::Coutsias, BatchKernel::Automatic)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Fit, Kabsch, Method::Kabsch, BatchKernel::Automatic)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Fit, QcpAvx2, Method::Qcp, BatchKernel::Avx2)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Fit, QcpBaseline, Method::Qcp, BatchKernel::Baseline)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RMSD, Qcp, Method::Qcp)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RMSD, QcpAvx2, Method::Qcp, BatchKernel::Avx2)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Register, Coutsias, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Register, CoutsiasWithRMSD, true)->Apply(Sizes);
BENCHMARK(BM_Gemmi)->Apply(Sizes);
BENCHMARK(BM_PlainRead)
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FixedCost, Fit, true, BatchKernel::Automatic)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixedCost, RMSD, false, BatchKernel::Automatic)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixedCost, FitAvx2, true, BatchKernel::Avx2)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixedCost, RMSDAvx2, false, BatchKernel::Avx2)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FitThreads)->Apply(Threads);
BENCHMARK(BM_PlainRead)->Apply(Threads);
BENCHMARK(BM_Pairwise)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
	const std::string s_flag = "--write-frames=";
	for (int i = 1; i < argc; ++i)
		if (std::strncmp(argv[i], s_flag.c_str(), s_flag.size()) == 0)
			return n_WriteFrames(argv[i] + s_flag.size());
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 2;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
