// Four points turned a quarter about z and moved: method 3 finds the motion back.
#include <cmath>
#include <cstdio>

#include <tarnwick/registration.h>

int main()
{
	const PointList a = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
	PointList b;
	for (const Vector3<float> &p : a)
		b.push_back(Vector3<float>(-p.y, p.x, p.z) + Vector3<float>(1, 2, 3));
	const Estimate e = t_Register(3, a, b, nullptr);
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 4; ++c) // to three places, so that -1e-8 prints as 0.000
			std::printf("%.3f%c", std::lround(e.t_transform[c][r] * 1000) / 1000.0, c < 3 ? ' ' : '\n');
}
