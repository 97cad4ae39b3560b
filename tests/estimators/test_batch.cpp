// The batch engine against a double computation with a pass over the
// residuals and against t_Register; its kernels, thread counts and views
// against each other to the bit; the pairwise matrix; the refused inputs.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "batch_fixtures.h"
#include "every_method.h"
#include "tarnwick/align.h"
#include "tarnwick/batch.h"
#include "tarnwick/registration.h"

using namespace tarnwick;

namespace
{

FrameView t_ViewOf(const Trajectory &t)
{
	return FrameView{t.frames.data(), t.n_frame_num, t.n_point_num, 3 * t.n_point_num};
}

BatchOptions t_Options(Method t_method, bool b_with_scale = false, int n_thread_num = 1)
{
	BatchOptions t_options;
	t_options.t_method = t_method;
	t_options.b_with_scale = b_with_scale;
	t_options.n_thread_num = n_thread_num;
	return t_options;
}

bool b_SameBits(const FrameFit &r_a, const FrameFit &r_b)
{
	return std::memcmp(&r_a, &r_b, sizeof(FrameFit)) == 0;
}

// The fit's motion applied to point i of the frame.
Eigen::Vector3d v_Moved(const FrameFit &r_fit, const float *p_frame, size_t i)
{
	return r_fit.f_scale * (r_fit.t_matrix * v_Point(p_frame, i)) + r_fit.v_translation;
}

// Every method with a batch form, from the table.
std::vector<Method> v_BatchMethods()
{
	std::vector<Method> methods;
	for (const Method t_method : v_EveryMethod())
		if (b_HasBatchForm(t_method))
			methods.push_back(t_method);
	return methods;
}
const std::vector<Method> p_batch_method = v_BatchMethods();

struct ExactCase
{
	const char *p_s_label;
	size_t n_point_num;
	double f_noise, f_offset;
	bool b_weighted, b_with_scale;
};

class BatchAgainstExact : public testing::TestWithParam<ExactCase>
{
};

// Every batch method's RMSD within 1e-5 of the double computation with a
// pass over the residuals, and its motion the least-squares one.
TEST_P(BatchAgainstExact, RMSDAndMotionAgree)
{
	const ExactCase &r_case = GetParam();
	const Trajectory t = t_Trajectory(r_case.n_point_num, 20, 7, r_case.f_noise, r_case.f_offset);
	const double *p_weight = r_case.b_weighted ? t.weights.data() : nullptr;
	const CBatchReference t_reference(t.reference.data(), t.n_point_num, p_weight);
	for (const Method t_method : p_batch_method)
	{
		const std::vector<FrameFit> fits =
		    v_FitFrames(t_reference, t_ViewOf(t), t_Options(t_method, r_case.b_with_scale));
		for (size_t f = 0; f < t.n_frame_num; ++f)
		{
			const ExactFit t_exact = t_ExactFit(t.reference.data(), t.p_Frame(f), t.n_point_num,
			                                    p_weight, r_case.b_with_scale);
			const FrameFit &r_fit = fits[f];
			SCOPED_TRACE("method " + std::to_string(int(t_method)) + ", frame " +
			             std::to_string(f));
			EXPECT_NEAR(r_fit.f_rmsd, t_exact.f_rmsd, 1e-5 * t_exact.f_rmsd);
			EXPECT_LT((r_fit.t_matrix - t_exact.R).norm(), 1e-9);
			EXPECT_NEAR(r_fit.f_scale, t_exact.f_scale, 1e-12);
			EXPECT_LT((r_fit.v_translation - t_exact.v_translation).norm(), 1e-9);
			const Eigen::Quaterniond &q = r_fit.t_rotation;
			EXPECT_GE(q.w(), 0);
			EXPECT_NEAR(q.norm(), 1, 1e-15);
			EXPECT_LT((q.toRotationMatrix() - r_fit.t_matrix).norm(), 1e-15);
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Batch, BatchAgainstExact,
                         testing::Values(ExactCase{"Table100", 100, 0.01, 3, false, false},
                                         ExactCase{"Table1000", 1000, 0.01, 3, false, false},
                                         ExactCase{"Weighted", 333, 0.01, 3, true, false},
                                         ExactCase{"Scaled", 100, 0.01, 3, false, true},
                                         ExactCase{"WeightedScaled", 57, 0.01, 3, true, true},
                                         ExactCase{"ThreePoints", 3, 0.01, 3, false, false},
                                         ExactCase{"FarFromOrigin", 100, 0.01, 300, false, false},
                                         ExactCase{"SmallNoise", 100, 1e-4, 3, false, false}),
                         [](const testing::TestParamInfo<ExactCase> &r_info)
                         { return r_info.param.p_s_label; });

// The window's methods 2 and 3 in float and the batch's in double on the same
// lists: the same motion to float accuracy.
TEST(Batch, AgreesWithRegisterToFloatAccuracy)
{
	const Trajectory t = t_Trajectory(100, 10, 11);
	const CBatchReference t_reference(t.reference.data(), t.n_point_num);
	PointList vertex_listA(t.n_point_num), vertex_listB(t.n_point_num);
	std::memcpy(vertex_listA.data(), t.reference.data(), t.reference.size() * sizeof(float));
	for (const Method t_method : {Method::Kabsch, Method::Coutsias})
	{
		// Method 2 always fits a scale in the window.
		const bool b_with_scale = t_method == Method::Kabsch;
		const std::vector<FrameFit> fits =
		    v_FitFrames(t_reference, t_ViewOf(t), t_Options(t_method, b_with_scale));
		for (size_t f = 0; f < t.n_frame_num; ++f)
		{
			std::memcpy(vertex_listB.data(), t.p_Frame(f), 3 * t.n_point_num * sizeof(float));
			const Estimate t_estimate =
			    t_Register(int(t_method), vertex_listA, vertex_listB, nullptr);
			const FrameFit &r_fit = fits[f];
			for (int c = 0; c < 3; ++c)
			{
				for (int r = 0; r < 3; ++r)
					EXPECT_NEAR(t_estimate.t_transform[c][r], r_fit.f_scale * r_fit.t_matrix(r, c),
					            2e-5);
				EXPECT_NEAR(t_estimate.t_transform[3][c], r_fit.v_translation(c), 1e-4);
			}
			EXPECT_NEAR(t_estimate.f_scale, r_fit.f_scale, 2e-5);
		}
	}
}

// Frames 3 (collinear: the fifth method falls back to the eigensolver), 5
// (on one point) and 8 (a NaN) of an otherwise regular trajectory, so that a
// group of eight holds every kind of lane.
Trajectory t_MixedTrajectory(size_t n, uint32_t n_seed)
{
	Trajectory t = t_Trajectory(n, 11, n_seed);
	for (size_t i = 0; i < n; ++i)
	{
		float *p_collinear = t.frames.data() + 3 * (n * 3 + i);
		p_collinear[0] = 0.1f * float(i), p_collinear[1] = 2 * p_collinear[0] + 1,
		p_collinear[2] = -p_collinear[0];
		float *p_point = t.frames.data() + 3 * (n * 5 + i);
		p_point[0] = p_point[1] = p_point[2] = 1.5f;
	}
	t.frames[3 * n * 8 + 1] = NAN;
	return t;
}

// Every kernel this processor runs gives the baseline's bits, for lengths that
// end in every place of the wide kernels' blocks, every method, weighted or
// not, and for every kind of lane beside any other in a group.
TEST(Batch, KernelsGiveTheBaselineBits)
{
	const BatchKernel p_wide[] = {BatchKernel::Avx2, BatchKernel::Avx512};
	int n_wide_num = 0;
	for (const BatchKernel t_kernel : p_wide)
		n_wide_num += b_KernelAvailable(t_kernel);
	if (n_wide_num == 0)
		GTEST_SKIP() << "this processor runs no wide kernel";
	std::vector<size_t> sizes;
	for (size_t n = 3; n <= 48; ++n)
		sizes.push_back(n);
	sizes.insert(sizes.end(), {100, 1000, 1001});
	for (const size_t n : sizes)
	{
		const Trajectory t = t_MixedTrajectory(n, uint32_t(n));
		for (const bool b_weighted : {false, true})
		{
			const CBatchReference t_reference(t.reference.data(), n,
			                                  b_weighted ? t.weights.data() : nullptr);
			const bool b_with_scale = b_weighted; // the two switched together
			for (const Method t_method : p_batch_method)
			{
				BatchOptions t_options = t_Options(t_method, b_with_scale);
				t_options.t_kernel = BatchKernel::Baseline;
				const std::vector<FrameFit> baseline =
				    v_FitFrames(t_reference, t_ViewOf(t), t_options);
				for (const BatchKernel t_kernel : p_wide)
				{
					if (!b_KernelAvailable(t_kernel))
						continue;
					t_options.t_kernel = t_kernel;
					const std::vector<FrameFit> wide =
					    v_FitFrames(t_reference, t_ViewOf(t), t_options);
					for (size_t f = 0; f < t.n_frame_num; ++f)
						ASSERT_TRUE(b_SameBits(wide[f], baseline[f]))
						    << "kernel " << int(t_kernel) << ", method " << int(t_method) << ", "
						    << n << " points, frame " << f << (b_weighted ? ", weighted" : "");
				}
			}
		}
	}
}

// One thread or four (chunks of uneven length) or one per core: the same
// bits; and a frame inside a longer record reads as the packed one.
// Weights are taken up to a common factor, so the factor changes no fit: a
// power of two not a bit, for the engine and for every weighted method on a
// pair; any other factor within rounding, as far as 1e-300 and 1e300, where
// the sums of the weights as given would under- or overflow.
TEST(Batch, ACommonFactorOfTheWeightsChangesNoFit)
{
	const size_t n = 13;
	const Trajectory t = t_Trajectory(n, 5, 31, 0.05);
	const CBatchReference t_plain(t.reference.data(), n, t.weights.data());
	const std::vector<FrameFit> plain = v_FitFrames(t_plain, t_ViewOf(t), t_Options(Method::Qcp));
	const Method p_weighted[] = {Method::Kabsch, Method::Coutsias, Method::Qcp};
	auto t_PairFit = [&](Method t_method, const double *p_weight)
	{
		AlignOptions t_options;
		t_options.p_weight = p_weight;
		return t_Align(t_method, PointView<float>(t.reference.data(), n),
		               PointView<float>(t.p_Frame(0), n), t_options);
	};
	for (const double f_factor : {0x1p-1000, 0x1p1000, 1e-300, 1e300})
	{
		const bool b_exact = std::ilogb(f_factor) == std::log2(f_factor);
		std::vector<double> weights = t.weights;
		for (double &r_w : weights)
			r_w *= f_factor;
		const CBatchReference t_scaled(t.reference.data(), n, weights.data());
		const std::vector<FrameFit> scaled =
		    v_FitFrames(t_scaled, t_ViewOf(t), t_Options(Method::Qcp));
		for (size_t f = 0; f < t.n_frame_num; ++f)
		{
			if (b_exact)
			{
				EXPECT_TRUE(b_SameBits(scaled[f], plain[f])) << f_factor << ", frame " << f;
			}
			EXPECT_NEAR(scaled[f].f_rmsd, plain[f].f_rmsd, 1e-12 * plain[f].f_rmsd) << f_factor;
			EXPECT_LT(scaled[f].t_rotation.angularDistance(plain[f].t_rotation), 1e-12) << f_factor;
		}
		for (const Method t_method : p_weighted)
		{
			const Alignment t_given = t_PairFit(t_method, t.weights.data());
			const Alignment t_times = t_PairFit(t_method, weights.data());
			EXPECT_NEAR(t_times.f_rmsd, t_given.f_rmsd, 1e-6 * t_given.f_rmsd)
			    << int(t_method) << ", " << f_factor;
			if (b_exact)
			{
				EXPECT_EQ(t_times.t_quaternion.coeffs(), t_given.t_quaternion.coeffs())
				    << int(t_method) << ", " << f_factor;
			}
		}
	}
}

// Method 4 on one pair of lists sums the views as they lie, without the
// engine's reference, and must still give the engine's fit to the bit, its
// RMSD too: any count of points (whole and partial blocks of lanes), packed
// or strided, weighted or not, rigid or scaled.
TEST(Batch, OnePairThroughAlignIsTheEnginesFit)
{
	for (const size_t n : {1, 2, 7, 8, 13, 1000})
	{
		const Trajectory t = t_Trajectory(n, 1, uint32_t(n), 0.05);
		std::vector<float> wide_A(4 * n), wide_B(4 * n);
		for (size_t i = 0; i < n; ++i)
			for (int k = 0; k < 3; ++k)
				wide_A[4 * i + k] = t.reference[3 * i + k],
				               wide_B[4 * i + k] = t.p_Frame(0)[3 * i + k];
		for (const bool b_weighted : {false, true})
		{
			const double *p_weight = b_weighted ? t.weights.data() : nullptr;
			const CBatchReference t_reference(t.reference.data(), n, p_weight);
			for (const bool b_with_scale : {false, true})
			{
				const FrameFit t_fit =
				    t_FitFrame(t_reference, t.p_Frame(0), t_Options(Method::Qcp, b_with_scale));
				AlignOptions t_options;
				t_options.b_with_scale = b_with_scale;
				t_options.p_weight = p_weight;
				for (const size_t n_stride : {size_t(3), size_t(4)})
				{
					const PointView<float> t_A = (n_stride == 3)
					                                 ? PointView<float>(t.reference.data(), n)
					                                 : PointView<float>(wide_A.data(), n, 4);
					const PointView<float> t_B = (n_stride == 3)
					                                 ? PointView<float>(t.p_Frame(0), n)
					                                 : PointView<float>(wide_B.data(), n, 4);
					const Alignment t_alignment = t_Align(Method::Qcp, t_A, t_B, t_options);
					const std::string s_case =
					    std::to_string(n) + " points" + (b_weighted ? ", weighted" : "") +
					    (b_with_scale ? ", scaled" : "") + ", stride " + std::to_string(n_stride);
					EXPECT_EQ(std::memcmp(t_alignment.t_quaternion.coeffs().data(),
					                      t_fit.t_rotation.coeffs().data(), 4 * sizeof(double)),
					          0)
					    << s_case;
					EXPECT_EQ(std::memcmp(t_alignment.t_motion.v_translation.data(),
					                      t_fit.v_translation.data(), 3 * sizeof(double)),
					          0)
					    << s_case;
					EXPECT_EQ(t_alignment.t_motion.f_scale, t_fit.f_scale) << s_case;
					EXPECT_EQ(t_alignment.f_rmsd, t_fit.f_rmsd) << s_case;
				}
			}
		}
	}
}

TEST(Batch, ThreadsAndStridesGiveTheSameBits)
{
	const Trajectory t = t_Trajectory(1000, 203, 5);
	const CBatchReference t_reference(t.reference.data(), t.n_point_num);
	for (const Method t_method : p_batch_method)
	{
		const std::vector<FrameFit> one =
		    v_FitFrames(t_reference, t_ViewOf(t), t_Options(t_method, false, 1));
		for (const int n_thread_num : {4, 0})
		{
			const std::vector<FrameFit> many =
			    v_FitFrames(t_reference, t_ViewOf(t), t_Options(t_method, false, n_thread_num));
			for (size_t f = 0; f < t.n_frame_num; ++f)
				ASSERT_TRUE(b_SameBits(one[f], many[f])) << n_thread_num << " threads, frame " << f;
		}

		const size_t n_stride = 3 * t.n_point_num + 5;
		std::vector<float> record(n_stride * t.n_frame_num, -7.0f);
		for (size_t f = 0; f < t.n_frame_num; ++f)
			std::memcpy(&record[n_stride * f], t.p_Frame(f), 3 * t.n_point_num * sizeof(float));
		const FrameView t_strided{record.data(), t.n_frame_num, t.n_point_num, n_stride};
		const std::vector<FrameFit> strided =
		    v_FitFrames(t_reference, t_strided, t_Options(t_method, false, 3));
		for (size_t f = 0; f < t.n_frame_num; ++f)
			ASSERT_TRUE(b_SameBits(one[f], strided[f])) << "frame " << f;
	}
}

// The ids of the process's threads, as Linux lists them.
std::set<std::string> v_ThreadIds()
{
	std::set<std::string> ids;
	for (const auto &r_entry : std::filesystem::directory_iterator("/proc/self/task"))
		ids.insert(r_entry.path().filename().string());
	return ids;
}

// One pool for the process: once a call has started it, its threads stay and
// later calls start none; calls from several threads at once, each asking for
// every core, share it and give the one-thread bits.
TEST(Batch, CallsShareOnePersistentPool)
{
	const Trajectory t = t_Trajectory(24, 40, 3);
	const size_t m = t.n_frame_num;
	std::vector<float> one(m * m), first(m * m);
	PairwiseRMSD(t_ViewOf(t), nullptr, t_Options(Method::Qcp, false, 1), one.data());
	PairwiseRMSD(t_ViewOf(t), nullptr, t_Options(Method::Qcp, false, 4), first.data());
	const std::set<std::string> pool = v_ThreadIds();
	EXPECT_GE(pool.size(), 4u); // this thread and the pool's three or more
	std::vector<std::vector<float>> results(4, std::vector<float>(m * m));
	std::vector<std::thread> callers;
	for (size_t k = 0; k < results.size(); ++k)
		callers.emplace_back(
		    [&, k]
		    {
			    for (int n_call = 0; n_call < 20; ++n_call)
				    PairwiseRMSD(t_ViewOf(t), nullptr, t_Options(Method::Qcp, false, 4),
				                 results[k].data());
		    });
	for (std::thread &r_caller : callers)
		r_caller.join();
	EXPECT_EQ(v_ThreadIds(), pool);
	EXPECT_EQ(std::memcmp(first.data(), one.data(), one.size() * sizeof(float)), 0);
	for (const std::vector<float> &r_result : results)
		EXPECT_EQ(std::memcmp(r_result.data(), one.data(), one.size() * sizeof(float)), 0);
}

// The RMSD alone is the fit's, to the bit, also where the fifth method falls
// back to the eigensolver and where a frame sits on one point or holds a NaN.
TEST(Batch, RMSDsAloneAreTheFitsOwn)
{
	const Trajectory t = t_MixedTrajectory(50, 3);
	const CBatchReference t_reference(t.reference.data(), t.n_point_num);
	for (const Method t_method : p_batch_method)
	{
		for (const bool b_with_scale : {false, true})
		{
			const BatchOptions t_options = t_Options(t_method, b_with_scale);
			const std::vector<FrameFit> fits = v_FitFrames(t_reference, t_ViewOf(t), t_options);
			std::vector<double> rmsds(t.n_frame_num);
			FrameRMSDs(t_reference, t_ViewOf(t), t_options, rmsds.data());
			for (size_t f = 0; f < t.n_frame_num; ++f)
				EXPECT_EQ(std::memcmp(&rmsds[f], &fits[f].f_rmsd, sizeof(double)), 0)
				    << "method " << int(t_method) << ", frame " << f;
		}
	}
}

// Frames that are exact motions of the reference, and one on a single point:
// the residuals vanish, and a frame on one point is only moved onto the centroid.
TEST(Batch, ExactMotionsAndDegenerateFrames)
{
	const Trajectory t = t_Trajectory(64, 8, 21, 0);
	const CBatchReference t_reference(t.reference.data(), t.n_point_num);
	for (const Method t_method : p_batch_method)
	{
		const std::vector<FrameFit> fits =
		    v_FitFrames(t_reference, t_ViewOf(t), t_Options(t_method));
		for (size_t f = 0; f < t.n_frame_num; ++f)
		{
			EXPECT_LT(fits[f].f_rmsd, 1e-6);
			for (size_t i = 0; i < t.n_point_num; ++i)
				ASSERT_LT(
				    (v_Moved(fits[f], t.p_Frame(f), i) - v_Point(t.reference.data(), i)).norm(),
				    1e-6);
		}
	}
	const std::vector<float> one_point(3 * t.n_point_num, 4.0f);
	const FrameFit t_fit = t_FitFrame(t_reference, one_point.data(), t_Options(Method::Qcp, true));
	EXPECT_EQ(t_fit.t_rotation.coeffs(), Eigen::Quaterniond::Identity().coeffs());
	EXPECT_EQ(t_fit.f_scale, 1);
	EXPECT_LT((v_Moved(t_fit, one_point.data(), 0) - t_reference.v_Centroid()).norm(), 1e-12);
	EXPECT_NEAR(t_fit.f_rmsd, std::sqrt(t_reference.f_Spread2() / double(t.n_point_num)), 1e-12);

	std::vector<float> bad(t.frames.begin(), t.frames.begin() + 3 * long(t.n_point_num));
	bad[7] = NAN;
	EXPECT_TRUE(std::isnan(t_FitFrame(t_reference, bad.data(), t_Options(Method::Qcp)).f_rmsd));
}

// All pairs: symmetric and zero on the diagonal exactly, each entry the fit of
// the later frame on the earlier one, and the same with any thread count and
// any kernel (the wide ones sum several frames a pass).
TEST(Batch, PairwiseIsSymmetricAndOneByOne)
{
	const Trajectory t = t_Trajectory(37, 23, 9);
	for (const bool b_weighted : {false, true})
	{
		const double *p_weight = b_weighted ? t.weights.data() : nullptr;
		const size_t m = t.n_frame_num;
		std::vector<float> one(m * m, -1.0f), many(m * m, -1.0f);
		PairwiseRMSD(t_ViewOf(t), p_weight, t_Options(Method::Qcp, false, 1), one.data());
		PairwiseRMSD(t_ViewOf(t), p_weight, t_Options(Method::Qcp, false, 4), many.data());
		EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0);
		for (const BatchKernel t_kernel :
		     {BatchKernel::Baseline, BatchKernel::Avx2, BatchKernel::Avx512})
		{
			if (!b_KernelAvailable(t_kernel))
				continue;
			BatchOptions t_options = t_Options(Method::Qcp, false, 1);
			t_options.t_kernel = t_kernel;
			std::vector<float> kernel(m * m, -1.0f);
			PairwiseRMSD(t_ViewOf(t), p_weight, t_options, kernel.data());
			EXPECT_EQ(std::memcmp(one.data(), kernel.data(), one.size() * sizeof(float)), 0)
			    << "kernel " << int(t_kernel);
		}
		for (size_t i = 0; i < m; ++i)
		{
			EXPECT_EQ(one[i * m + i], 0.0f);
			const CBatchReference t_reference(t.p_Frame(i), t.n_point_num, p_weight);
			for (size_t j = i + 1; j < m; ++j)
			{
				ASSERT_EQ(one[i * m + j], one[j * m + i]);
				const FrameFit t_fit =
				    t_FitFrame(t_reference, t.p_Frame(j), t_Options(Method::Qcp));
				ASSERT_EQ(one[i * m + j], float(t_fit.f_rmsd)) << i << ", " << j;
			}
		}
	}
}

// The frames end where a page no one may read begins: every kernel, in every
// pass (frames, RMSDs, all pairs), stops at the last float of the last frame,
// whatever the count of points leaves in the last block.
TEST(Batch, NothingPastTheFramesIsRead)
{
	const size_t n_page = size_t(sysconf(_SC_PAGESIZE));
	for (const size_t n : {1, 2, 3, 5, 6, 7, 37})
	{
		const Trajectory t = t_Trajectory(n, 7, uint32_t(n));
		const size_t n_byte_num = t.frames.size() * sizeof(float);
		const size_t n_mapped = (n_byte_num + n_page - 1) / n_page * n_page + n_page;
		void *p_map =
		    mmap(nullptr, n_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		ASSERT_NE(p_map, MAP_FAILED);
		char *p_guard = static_cast<char *>(p_map) + n_mapped - n_page;
		ASSERT_EQ(mprotect(p_guard, n_page, PROT_NONE), 0);
		float *p_frames = reinterpret_cast<float *>(p_guard - n_byte_num);
		std::memcpy(p_frames, t.frames.data(), n_byte_num);
		const FrameView t_view{p_frames, t.n_frame_num, n, 3 * n};
		const CBatchReference t_reference(t.reference.data(), n);
		for (const BatchKernel t_kernel :
		     {BatchKernel::Baseline, BatchKernel::Avx2, BatchKernel::Avx512})
		{
			if (!b_KernelAvailable(t_kernel))
				continue;
			BatchOptions t_options = t_Options(Method::Qcp);
			t_options.t_kernel = t_kernel;
			const std::vector<FrameFit> fits = v_FitFrames(t_reference, t_view, t_options);
			std::vector<double> rmsds(t.n_frame_num);
			FrameRMSDs(t_reference, t_view, t_options, rmsds.data());
			std::vector<float> matrix(t.n_frame_num * t.n_frame_num);
			PairwiseRMSD(t_view, nullptr, t_options, matrix.data());
			EXPECT_EQ(rmsds.back(), fits.back().f_rmsd) << n << " points, kernel " << int(t_kernel);
		}
		munmap(p_map, n_mapped);
	}
}

TEST(Batch, RefusesWhatItCannotFit)
{
	const Trajectory t = t_Trajectory(10, 2, 1);
	const CBatchReference t_reference(t.reference.data(), t.n_point_num);
	FrameFit p_fit[2];
	FrameView t_view = t_ViewOf(t);
	t_view.n_point_num = 9;
	EXPECT_THROW(FitFrames(t_reference, t_view, t_Options(Method::Qcp), p_fit),
	             std::invalid_argument);
	t_view = t_ViewOf(t);
	t_view.n_frame_stride = 29;
	EXPECT_THROW(FitFrames(t_reference, t_view, t_Options(Method::Qcp), p_fit),
	             std::invalid_argument);
	for (const Method t_method : {Method::Tamsel, Method::Morvas})
		EXPECT_THROW(FitFrames(t_reference, t_ViewOf(t), t_Options(t_method), p_fit),
		             std::invalid_argument);
	EXPECT_THROW(CBatchReference(t.reference.data(), 0), std::invalid_argument);
	for (const double f_bad : {-1.0, double(NAN), double(INFINITY)})
	{
		std::vector<double> weights(t.n_point_num, 1.0);
		weights[3] = f_bad;
		EXPECT_THROW(CBatchReference(t.reference.data(), t.n_point_num, weights.data()),
		             std::invalid_argument);
	}
	const std::vector<double> zeros(t.n_point_num, 0.0);
	EXPECT_THROW(CBatchReference(t.reference.data(), t.n_point_num, zeros.data()),
	             std::invalid_argument);
}

} // namespace
