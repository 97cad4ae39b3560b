// Each method's estimate function of the table (methods.cpp), defined beside
// the method: 0 to 3 in registration.cpp, 4 in qcp.cpp, the reference in
// reference.cpp.
#pragma once

#include "tarnwick/methods.h"

namespace tarnwick
{

MethodEstimate t_MethodEstimate_Tamsel(PointView<float> t_A, PointView<float> t_B,
                                       const EstimateRequest &r_t_request);
MethodEstimate t_MethodEstimate_Morvas(PointView<float> t_A, PointView<float> t_B,
                                       const EstimateRequest &r_t_request);
MethodEstimate t_MethodEstimate_Kabsch(PointView<float> t_A, PointView<float> t_B,
                                       const EstimateRequest &r_t_request);
MethodEstimate t_MethodEstimate_Coutsias(PointView<float> t_A, PointView<float> t_B,
                                         const EstimateRequest &r_t_request);
MethodEstimate t_MethodEstimate_Qcp(PointView<float> t_A, PointView<float> t_B,
                                    const EstimateRequest &r_t_request);
MethodEstimate t_MethodEstimate_Reference(PointView<float> t_A, PointView<float> t_B,
                                          const EstimateRequest &r_t_request);

// A float method's estimate with its double reading: the matrix in double,
// the rotation made orthonormal through its quaternion (w >= 0), no RMSD.
MethodEstimate t_FromFloatEstimate(const Estimate &r_t_estimate);

// The same rotation with w >= 0.
inline Eigen::Quaterniond t_NonNegativeW(const Eigen::Quaterniond &q)
{
	return (q.w() < 0) ? Eigen::Quaterniond(-q.coeffs()) : q;
}

} // namespace tarnwick
