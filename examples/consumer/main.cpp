// Four points of B turned a quarter about z and moved make A: the reference and
// method 4 find that motion back, from plain arrays of doubles.
#include <cmath>
#include <cstdio>

#include <tarnwick/align.h>

int main()
{
	const double p_B[] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}; // n x 3, as numpy holds it
	double p_A[12];
	for (int i = 0; i < 12; i += 3) // a = Rz(90 degrees) b + (1, 2, 3)
		p_A[i] = 1 - p_B[i + 1], p_A[i + 1] = 2 + p_B[i], p_A[i + 2] = 3 + p_B[i + 2];
	for (const tarnwick::Method t_method : {tarnwick::Method::Reference, tarnwick::Method::Qcp})
	{
		const tarnwick::Alignment t = tarnwick::t_Align(
		    t_method, tarnwick::PointView<double>(p_A, 4), tarnwick::PointView<double>(p_B, 4));
		const Eigen::Vector3d v_t = t.t_motion.v_translation;
		const double f_angle = 2 * std::acos(std::fmin(1.0, t.t_quaternion.w())) * 180 / M_PI;
		std::printf("%-9s turn %.2f deg, translation %.2f %.2f %.2f, rmsd below 1e-9: %s\n",
		            tarnwick::r_t_MethodFacts(t_method).p_s_key, f_angle, v_t.x(), v_t.y(), v_t.z(),
		            t.f_rmsd < 1e-9 ? "yes" : "no");
	}
}
