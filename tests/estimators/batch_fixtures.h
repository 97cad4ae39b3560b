// Trajectories for the batch tests, made by the tests themselves, and the
// yardstick they are held against: the least-squares fit of one frame in
// double by two passes and an SVD, and its RMSD from a pass over the residuals.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <Eigen/SVD>

// A reference of n points with a spread of about 1 about the origin and
// frames of it, each turned by a random rotation, moved by up to f_offset
// along each axis and disturbed by noise of f_noise per axis.
struct Trajectory
{
	size_t n_point_num = 0, n_frame_num = 0;
	std::vector<float> reference; // n x 3
	std::vector<float> frames;    // frames x n x 3
	std::vector<double> weights;  // n, in (0.5, 2)

	const float *p_Frame(size_t f) const { return frames.data() + 3 * n_point_num * f; }
};

inline Eigen::Quaterniond t_RandomRotation(std::mt19937 &r_random)
{
	std::normal_distribution<double> t_normal;
	Eigen::Quaterniond q(t_normal(r_random), t_normal(r_random), t_normal(r_random),
	                     t_normal(r_random));
	return q.normalized();
}

inline Trajectory t_Trajectory(size_t n_point_num, size_t n_frame_num, uint32_t n_seed,
                               double f_noise = 0.01, double f_offset = 3)
{
	std::mt19937 t_random(n_seed);
	std::normal_distribution<double> t_normal;
	std::uniform_real_distribution<double> t_uniform(-1, 1);
	Trajectory t;
	t.n_point_num = n_point_num;
	t.n_frame_num = n_frame_num;
	t.reference.resize(3 * n_point_num);
	for (float &r_f : t.reference)
		r_f = float(t_normal(t_random) / std::sqrt(3.0));
	t.weights.resize(n_point_num);
	for (double &r_w : t.weights)
		r_w = std::exp2(t_uniform(t_random));
	t.frames.resize(3 * n_point_num * n_frame_num);
	for (size_t f = 0; f < n_frame_num; ++f)
	{
		const Eigen::Matrix3d R = t_RandomRotation(t_random).toRotationMatrix();
		const Eigen::Vector3d v_offset(f_offset * t_uniform(t_random),
		                               f_offset * t_uniform(t_random),
		                               f_offset * t_uniform(t_random));
		for (size_t i = 0; i < n_point_num; ++i)
		{
			const Eigen::Vector3d a(t.reference[3 * i], t.reference[3 * i + 1],
			                        t.reference[3 * i + 2]);
			const Eigen::Vector3d b = R * a + v_offset;
			for (int k = 0; k < 3; ++k)
				t.frames[3 * (n_point_num * f + i) + k] =
				    float(b(k) + f_noise * t_normal(t_random));
		}
	}
	return t;
}

// The motion carrying b onto a, a ~ f_scale * R b + v_translation.
struct ExactFit
{
	Eigen::Matrix3d R;
	Eigen::Vector3d v_translation;
	double f_scale, f_rmsd;
};

inline Eigen::Vector3d v_Point(const float *p_point, size_t i)
{
	return Eigen::Vector3d(p_point[3 * i], p_point[3 * i + 1], p_point[3 * i + 2]);
}

// p_weight nullptr for equal weights.
inline ExactFit t_ExactFit(const float *p_a, const float *p_b, size_t n, const double *p_weight,
                           bool b_with_scale)
{
	auto f_Weight = [p_weight](size_t i) { return p_weight ? p_weight[i] : 1.0; };
	double f_weight_sum = 0;
	Eigen::Vector3d v_centre_a = Eigen::Vector3d::Zero(), v_centre_b = Eigen::Vector3d::Zero();
	for (size_t i = 0; i < n; ++i)
	{
		f_weight_sum += f_Weight(i);
		v_centre_a += f_Weight(i) * v_Point(p_a, i);
		v_centre_b += f_Weight(i) * v_Point(p_b, i);
	}
	v_centre_a /= f_weight_sum;
	v_centre_b /= f_weight_sum;
	Eigen::Matrix3d M = Eigen::Matrix3d::Zero();
	double f_spread_b = 0;
	for (size_t i = 0; i < n; ++i)
	{
		const Eigen::Vector3d a = v_Point(p_a, i) - v_centre_a, b = v_Point(p_b, i) - v_centre_b;
		M += f_Weight(i) * a * b.transpose();
		f_spread_b += f_Weight(i) * b.squaredNorm();
	}
	const Eigen::JacobiSVD<Eigen::Matrix3d> t_svd(M, Eigen::ComputeFullU | Eigen::ComputeFullV);
	const Eigen::Matrix3d U = t_svd.matrixU(), V = t_svd.matrixV();
	const double f_d = (U * V.transpose()).determinant() < 0 ? -1 : 1;
	ExactFit t_fit;
	t_fit.R = U * Eigen::Vector3d(1, 1, f_d).asDiagonal() * V.transpose();
	const Eigen::Vector3d &w = t_svd.singularValues();
	t_fit.f_scale = b_with_scale ? (w(0) + w(1) + f_d * w(2)) / f_spread_b : 1;
	t_fit.v_translation = v_centre_a - t_fit.f_scale * (t_fit.R * v_centre_b);
	double f_residual2 = 0;
	for (size_t i = 0; i < n; ++i)
		f_residual2 +=
		    f_Weight(i) *
		    (v_Point(p_a, i) - t_fit.f_scale * (t_fit.R * v_Point(p_b, i)) - t_fit.v_translation)
		        .squaredNorm();
	t_fit.f_rmsd = std::sqrt(f_residual2 / f_weight_sum);
	return t_fit;
}
