// An independent yardstick for the command's reference: Eigen's umeyama in
// double on two point files of plain "x y z" lines; prints the 4x4 matrix.
#include <cstdio>
#include <cstring>
#include <vector>

#include <Eigen/Geometry>

namespace
{

Eigen::Matrix3Xd t_Read(const char *p_s_path)
{
	std::vector<double> values;
	std::FILE *p_file = std::fopen(p_s_path, "r");
	double f;
	while (p_file && std::fscanf(p_file, "%lf", &f) == 1)
		values.push_back(f);
	if (p_file)
		std::fclose(p_file);
	return Eigen::Map<Eigen::Matrix3Xd>(values.data(), 3, Eigen::Index(values.size() / 3));
}

} // namespace

int main(int n_arg_num, char **p_arg_list)
{
	if (n_arg_num < 3)
		return 2;
	const bool b_with_scale = n_arg_num > 3 && !std::strcmp(p_arg_list[3], "--scale");
	const Eigen::Matrix4d M =
	    Eigen::umeyama(t_Read(p_arg_list[2]), t_Read(p_arg_list[1]), b_with_scale);
	for (int r = 0; r < 4; ++r)
		std::printf("%.17g %.17g %.17g %.17g\n", M(r, 0), M(r, 1), M(r, 2), M(r, 3));
	return 0;
}
