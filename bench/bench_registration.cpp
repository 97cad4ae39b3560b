// The registration step of each method at three sizes, beside Eigen's umeyama
// on the same pairs and a plain read of the same bytes. Every row reports its
// time per point pair ("per_pair") and the page faults of one call ("faults");
// build with the release preset.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <map>
#include <sys/resource.h>

// GCC 12 sees a dead 4-float load of the 3-float mean in umeyama's float
// instantiation and warns inside Eigen's and the compiler's own headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
#include <Eigen/Geometry>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <benchmark/benchmark.h>

#include "tarnwick/align.h"
#include "tarnwick/batch.h"
#include "tarnwick/reference.h"
#include "tarnwick/registration.h"
#include "model/scene.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

// n_pair_num points in the box of the scene, moved rigidly, then noisy.
Scene t_SceneOf(int n_pair_num)
{
	Scene t_scene;
	t_scene.vertex_listA.resize(size_t(n_pair_num));
	for (Vector3<float> &r_v : t_scene.vertex_listA)
	{
		const float f_z = f_RandSpread(t_scene.t_random);
		const float f_y = f_RandSpread(t_scene.t_random);
		const float f_x = f_RandSpread(t_scene.t_random);
		r_v = Vector3<float>(f_x, f_y + 2, f_z);
	}
	Generate_Transform(t_scene, nullptr);
	Add_Noise(t_scene, 0.01f);
	return t_scene;
}

// The scenes are large; each size is built once for all rows.
const Scene &r_SceneOf(int n_pair_num)
{
	static std::map<int, Scene> scene_map;
	auto p_entry = scene_map.find(n_pair_num);
	if (p_entry == scene_map.end())
		p_entry = scene_map.emplace(n_pair_num, t_SceneOf(n_pair_num)).first;
	return p_entry->second;
}

// Page faults of the process so far that the kernel served without disk.
long n_MinorFaultNum()
{
	rusage t_usage;
	getrusage(RUSAGE_SELF, &t_usage);
	return t_usage.ru_minflt;
}

// n_fault_start is n_MinorFaultNum() just before the timed loop; "faults" is
// then the number per call, which should be 0 on every row (see main).
void SetCounters(benchmark::State &r_state, int n_pair_num, long n_fault_start)
{
	r_state.counters["per_pair"] =
	    benchmark::Counter(double(n_pair_num), benchmark::Counter::kIsIterationInvariantRate |
	                                               benchmark::Counter::kInvert);
	r_state.counters["faults"] = benchmark::Counter(double(n_MinorFaultNum() - n_fault_start),
	                                                benchmark::Counter::kAvgIterations);
}

// The whole step: both centroids, then the method; method 3's report off.
void BM_Register(benchmark::State &r_state, int n_method)
{
	const int n_pair_num = int(r_state.range(0));
	const Scene &r_scene = r_SceneOf(n_pair_num);
	const long n_fault_start = n_MinorFaultNum();
	for (auto _ : r_state)
	{
		Estimate t_estimate =
		    t_Register(n_method, r_scene.vertex_listA, r_scene.vertex_listB, nullptr);
		benchmark::DoNotOptimize(t_estimate);
	}
	SetCounters(r_state, n_pair_num, n_fault_start);
}

// t_Align with method 4 on float lists: its sums from the views, the fit from
// them, the RMSD from the fit.
void BM_Align_Qcp(benchmark::State &r_state)
{
	const int n_pair_num = int(r_state.range(0));
	const Scene &r_scene = r_SceneOf(n_pair_num);
	const long n_fault_start = n_MinorFaultNum();
	for (auto _ : r_state)
	{
		Alignment t_alignment = t_Align(Method::Qcp, r_scene.vertex_listA, r_scene.vertex_listB);
		benchmark::DoNotOptimize(t_alignment);
	}
	SetCounters(r_state, n_pair_num, n_fault_start);
}

// The same result as method 4's single pair was once computed: the batch
// engine's reference made for the call (its zeroed arrays), its fit of one
// frame, then a second pass over the pairs for the RMSD. Kept beside the
// above to give the ratio in one run.
void BM_Align_QcpThroughTheEngine(benchmark::State &r_state)
{
	const int n_pair_num = int(r_state.range(0));
	const Scene &r_scene = r_SceneOf(n_pair_num);
	BatchOptions t_options;
	t_options.t_method = Method::Qcp;
	const long n_fault_start = n_MinorFaultNum();
	for (auto _ : r_state)
	{
		const CBatchReference t_reference(&r_scene.vertex_listA[0].x, size_t(n_pair_num));
		const FrameFit t_fit = t_FitFrame(t_reference, &r_scene.vertex_listB[0].x, t_options);
		Alignment t_alignment;
		t_alignment.t_quaternion = t_fit.t_rotation;
		t_alignment.t_motion.t_rotation = t_fit.t_rotation.toRotationMatrix();
		t_alignment.t_motion.f_scale = t_fit.f_scale;
		t_alignment.t_motion.v_translation = t_fit.v_translation;
		t_alignment.f_rmsd =
		    t_Residuals(t_alignment.t_motion, PointView<float>(r_scene.vertex_listA),
		                PointView<float>(r_scene.vertex_listB))
		        .f_RMS();
		benchmark::DoNotOptimize(t_alignment);
	}
	SetCounters(r_state, n_pair_num, n_fault_start);
}

void BM_Register_CoutsiasWithReport(benchmark::State &r_state)
{
	const int n_pair_num = int(r_state.range(0));
	const Scene &r_scene = r_SceneOf(n_pair_num);
	std::FILE *p_null = std::fopen("/dev/null", "w");
	const long n_fault_start = n_MinorFaultNum();
	for (auto _ : r_state)
	{
		Estimate t_estimate = t_Register(3, r_scene.vertex_listA, r_scene.vertex_listB, p_null);
		benchmark::DoNotOptimize(t_estimate);
	}
	std::fclose(p_null);
	SetCounters(r_state, n_pair_num, n_fault_start);
}

// umeyama from list B onto list A, read in place as 3 x n float columns.
void BM_Umeyama_Float(benchmark::State &r_state, bool b_with_scaling)
{
	const int n_pair_num = int(r_state.range(0));
	const Scene &r_scene = r_SceneOf(n_pair_num);
	const Eigen::Map<const Eigen::Matrix3Xf> t_src(&r_scene.vertex_listB[0].x, 3, n_pair_num);
	const Eigen::Map<const Eigen::Matrix3Xf> t_dst(&r_scene.vertex_listA[0].x, 3, n_pair_num);
	const long n_fault_start = n_MinorFaultNum();
	for (auto _ : r_state)
	{
		Eigen::Matrix4f t_transform = Eigen::umeyama(t_src, t_dst, b_with_scaling);
		benchmark::DoNotOptimize(t_transform);
	}
	SetCounters(r_state, n_pair_num, n_fault_start);
}

// The same in double, on copies made before the timing (twice the bytes).
void BM_Umeyama_Double(benchmark::State &r_state, bool b_with_scaling)
{
	const int n_pair_num = int(r_state.range(0));
	const Scene &r_scene = r_SceneOf(n_pair_num);
	const Eigen::Map<const Eigen::Matrix3Xf> t_src(&r_scene.vertex_listB[0].x, 3, n_pair_num);
	const Eigen::Map<const Eigen::Matrix3Xf> t_dst(&r_scene.vertex_listA[0].x, 3, n_pair_num);
	const Eigen::Matrix3Xd t_src_d = t_src.cast<double>(), t_dst_d = t_dst.cast<double>();
	const long n_fault_start = n_MinorFaultNum();
	for (auto _ : r_state)
	{
		Eigen::Matrix4d t_transform = Eigen::umeyama(t_src_d, t_dst_d, b_with_scaling);
		benchmark::DoNotOptimize(t_transform);
	}
	SetCounters(r_state, n_pair_num, n_fault_start);
}

// Adds up both lists as 32-bit words, n_pass_num times: the bytes the step has
// to read (the centroids, then one pass per method pass), at no arithmetic
// cost. Like the step it walks both lists side by side; eight independent
// sums keep the loop bound by the loads alone.
void BM_MemoryFloor(benchmark::State &r_state, int n_pass_num)
{
	constexpr size_t n_lane_num = 8;
	const int n_pair_num = int(r_state.range(0));
	const Scene &r_scene = r_SceneOf(n_pair_num);
	const size_t n_word_num = size_t(n_pair_num) * 3;
	const unsigned char *p_bytes_A =
	    reinterpret_cast<const unsigned char *>(r_scene.vertex_listA.data());
	const unsigned char *p_bytes_B =
	    reinterpret_cast<const unsigned char *>(r_scene.vertex_listB.data());
	const long n_fault_start = n_MinorFaultNum();
	for (auto _ : r_state)
	{
		for (int n_pass = 0; n_pass < n_pass_num; ++n_pass)
		{
			uint32_t p_sum[n_lane_num] = {};
			size_t i = 0;
			for (; i + n_lane_num <= n_word_num; i += n_lane_num)
			{
				for (size_t k = 0; k < n_lane_num; ++k)
				{
					uint32_t n_word_A, n_word_B;
					std::memcpy(&n_word_A, p_bytes_A + 4 * (i + k), 4);
					std::memcpy(&n_word_B, p_bytes_B + 4 * (i + k), 4);
					p_sum[k] += n_word_A + n_word_B;
				}
			}
			for (; i < n_word_num; ++i)
			{
				uint32_t n_word_A, n_word_B;
				std::memcpy(&n_word_A, p_bytes_A + 4 * i, 4);
				std::memcpy(&n_word_B, p_bytes_B + 4 * i, 4);
				p_sum[0] += n_word_A + n_word_B;
			}
			uint32_t n_total = 0;
			for (uint32_t n_sum : p_sum)
				n_total += n_sum;
			benchmark::DoNotOptimize(n_total); // keeps the passes apart
		}
	}
	SetCounters(r_state, n_pair_num, n_fault_start);
}

void PairCounts(benchmark::internal::Benchmark *p_benchmark)
{
	p_benchmark->Arg(100)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK_CAPTURE(BM_Register, Tamsel, 0)->Apply(PairCounts);
BENCHMARK_CAPTURE(BM_Register, Morvas, 1)->Apply(PairCounts);
BENCHMARK_CAPTURE(BM_Register, Kabsch, 2)->Apply(PairCounts);
BENCHMARK_CAPTURE(BM_Register, Coutsias, 3)->Apply(PairCounts);
BENCHMARK(BM_Register_CoutsiasWithReport)->Apply(PairCounts);
BENCHMARK(BM_Align_Qcp)->Apply(PairCounts);
BENCHMARK(BM_Align_QcpThroughTheEngine)->Apply(PairCounts);
BENCHMARK_CAPTURE(BM_Umeyama_Float, Rigid, false)->Apply(PairCounts);
BENCHMARK_CAPTURE(BM_Umeyama_Float, Similarity, true)->Apply(PairCounts);
BENCHMARK_CAPTURE(BM_Umeyama_Double, Rigid, false)->Apply(PairCounts);
BENCHMARK_CAPTURE(BM_Umeyama_Double, Similarity, true)->Apply(PairCounts);
BENCHMARK_CAPTURE(BM_MemoryFloor, TwoPasses, 2)->Apply(PairCounts);
BENCHMARK_CAPTURE(BM_MemoryFloor, FourPasses, 4)->Apply(PairCounts);

// By default glibc gives freed memory back to the system: blocks from 128 KiB
// up are unmapped, and a free top of the heap beyond the trim threshold is
// trimmed. Both thresholds grow with the blocks freed, but not enough for
// umeyama's two 3 x n temporaries (12 MB each in float at a million pairs,
// 24 MB in double), so they came fresh from the kernel on every call and most
// of the time went to page faults. A caller that registers again and again
// keeps that memory; fixing both thresholds does the same here, whatever the
// command line. 32 MiB is the largest mmap threshold glibc takes on 64-bit
// systems. The methods allocate only a few small blocks per call (method 2's
// 3 x 3 matrices), which the heap reuses either way.
int main(int argc, char **argv)
{
	if (!mallopt(M_MMAP_THRESHOLD, 32 << 20) || !mallopt(M_TRIM_THRESHOLD, 1 << 30))
	{
		std::fprintf(stderr, "bench_registration: glibc refused the malloc thresholds\n");
		return 1;
	}
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 2;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
