// The per-frame estimate of the transformation that carries list B onto list A,
// by one of four methods. Knows nothing of the window or of the animation.
#pragma once

#include <cstdio>

#include "tarnwick/methods.h"
#include "tarnwick/point_list.h"
#include "feldspar/matrix.h"
#include "feldspar/quaternion.h"

// t_transform * (B[i], 1) is the estimated place of B[i] among list A; its
// upper-left block is f_scale times a rotation (f_scale is 1 but for Kabsch).
struct Estimate
{
	Matrix4f t_transform;
	float f_scale;
};

// The registration step: centroids, then the method n_method (3, 2, 0, any
// other value 1). Lists of unequal length are a caller error; empty lists give
// the identity. Method 3 writes its precision report to p_report unless it is nullptr.
Estimate t_Register(int n_method, const PointList &vertex_listA, const PointList &vertex_listB,
                    std::FILE *p_report);

// The float sum of the points in list order times the float of 1/n computed in
// double (not the sum divided by n). An empty list gives the zero vector.
Vector3<float> v_Centroid(const PointList &vertex_list);

// The estimate of methods 0 and 3 from their quaternion, whose rotation turns
// the centred list A onto the centred list B: T(v_average_A) * R(q)^T *
// T(-v_average_B), so q and -q give the same matrix.
Matrix4f t_EstimateFromQuaternion(const Quatf &r_t_q, const Vector3<float> &v_average_A,
                                  const Vector3<float> &v_average_B);

// The methods, each given both lists (at least one pair) and their centroids.
// Non-finite points give some matrix, never a failed check. Morvas skips pairs
// within 1e-3 of their centroids, and a pass left without any pair only moves
// centroid onto centroid.
Estimate t_Estimate_Tamsel(const PointList &vertex_listA, const PointList &vertex_listB,
                           const Vector3<float> &v_average_A, const Vector3<float> &v_average_B);
Estimate t_Estimate_Morvas(const PointList &vertex_listA, const PointList &vertex_listB,
                           const Vector3<float> &v_average_A, const Vector3<float> &v_average_B);
// A decomposition that does not converge within n_max_iteration_num gives the
// identity with scale 1 for this frame; list B all on its centroid (squared
// distances summing to less than the normal float range), scale 1.
Estimate t_Estimate_Kabsch(const PointList &vertex_listA, const PointList &vertex_listB,
                           const Vector3<float> &v_average_A, const Vector3<float> &v_average_B,
                           int n_max_iteration_num = 30);
Estimate t_Estimate_Coutsias(const PointList &vertex_listA, const PointList &vertex_listB,
                             const Vector3<float> &v_average_A, const Vector3<float> &v_average_B,
                             std::FILE *p_report);
