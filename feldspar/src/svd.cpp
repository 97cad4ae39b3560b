// Golub-Reinsch singular value decomposition: Householder bidiagonalisation,
// accumulation of both orthogonal factors, implicit-shift QR with Givens
// rotations, then a sort and a sign normalisation of the singular pairs.
#include "feldspar/svd.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "feldspar/debug.h"

namespace feldspar
{

float f_Pythag(float f_a, float f_b)
{
	const float p = std::fabs(f_a), q = std::fabs(f_b);
	// Dividing the smaller by the larger keeps the square from overflowing.
	if (q < p)
	{
		const float f_ratio = q / p;
		return p * std::sqrt(1.0f + f_ratio * f_ratio);
	}
	if (q == 0)
		return 0;
	const float f_ratio = p / q;
	return q * std::sqrt(1.0f + f_ratio * f_ratio);
}

CSVD::CSVD(const CDenseMatrix<float> &r_t_matrix, int n_max_iteration_num)
    : m_n_row_num(r_t_matrix.n_Row_Num()), m_n_column_num(r_t_matrix.n_Column_Num()),
      m_t_U(r_t_matrix), m_t_V(m_n_column_num, m_n_column_num),
      m_singular_value_list(m_n_column_num, 0.0f),
      m_f_epsilon(std::numeric_limits<float>::epsilon())
{
	Decompose(n_max_iteration_num);
	Reorder();
}

// The single-letter locals (f, g, h, s, c, x, y, z, e, w) are the quantities
// of the classical formulation, kept so that every step can be read against
// it; all of them are stored in single precision.
void CSVD::Decompose(int n_max_iteration_num)
{
	const int m = m_n_row_num, n = m_n_column_num;
	auto a = [this](int r, int c) -> float & { return m_t_U.p_Column(c)[r]; };
	auto v = [this](int r, int c) -> float & { return m_t_V.p_Column(c)[r]; };
	std::vector<float> &w = m_singular_value_list;
	std::vector<float> e(n, 0.0f); // the superdiagonal; e[0] stays 0

	// Householder reduction to bidiagonal form. A column or row part whose
	// sum is below the normal range is taken as zero and left unreflected:
	// stored at that scale the reflection keeps few bits, and the reciprocal
	// of its singular value in the accumulation of U overflows to a NaN. Such
	// parts are below float accuracy beside any normal entry. (A NaN sum
	// still reflects, as before.)
	const float f_min_normal = std::numeric_limits<float>::min();
	float g = 0, scale = 0, anorm = 0;
	for (int i = 0; i < n; ++i)
	{
		const int l = i + 1;
		e[i] = scale * g; // from the previous row reflection
		g = 0;
		scale = 0;
		if (i < m)
		{
			for (int k = i; k < m; ++k)
				scale += std::fabs(a(k, i));
			if (!(scale < f_min_normal))
			{
				float s = 0;
				for (int k = i; k < m; ++k)
				{
					a(k, i) /= scale;
					s += a(k, i) * a(k, i);
				}
				float f = a(i, i);
				g = (f >= 0) ? -std::sqrt(s) : std::sqrt(s);
				const float h = f * g - s;
				a(i, i) = f - g;
				for (int j = l; j < n; ++j)
				{
					float t = 0;
					for (int k = i; k < m; ++k)
						t += a(k, i) * a(k, j);
					f = t / h;
					for (int k = i; k < m; ++k)
						a(k, j) += f * a(k, i);
				}
				for (int k = i; k < m; ++k)
					a(k, i) *= scale;
			}
		}
		w[i] = scale * g;
		g = 0;
		scale = 0;
		if (i < m && i != n - 1)
		{
			for (int k = l; k < n; ++k)
				scale += std::fabs(a(i, k));
			if (!(scale < f_min_normal))
			{
				float s = 0;
				for (int k = l; k < n; ++k)
				{
					a(i, k) /= scale;
					s += a(i, k) * a(i, k);
				}
				const float f = a(i, l);
				g = (f >= 0) ? -std::sqrt(s) : std::sqrt(s);
				const float h = f * g - s;
				a(i, l) = f - g;
				for (int k = l; k < n; ++k)
					e[k] = a(i, k) / h;
				for (int j = l; j < m; ++j)
				{
					float t = 0;
					for (int k = l; k < n; ++k)
						t += a(j, k) * a(i, k);
					for (int k = l; k < n; ++k)
						a(j, k) += t * e[k];
				}
				for (int k = l; k < n; ++k)
					a(i, k) *= scale;
			}
		}
		anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(e[i]));
	}

	// Accumulation of the right-hand transformations into V.
	if (n > 0)
		v(n - 1, n - 1) = 1;
	for (int i = n - 2; i >= 0; --i)
	{
		const int l = i + 1;
		g = e[l];
		if (g != 0)
		{
			// Dividing by a(i, l) first avoids a possible underflow of the product.
			for (int j = l; j < n; ++j)
				v(j, i) = (a(i, j) / a(i, l)) / g;
			for (int j = l; j < n; ++j)
			{
				float t = 0;
				for (int k = l; k < n; ++k)
					t += a(i, k) * v(k, j);
				for (int k = l; k < n; ++k)
					v(k, j) += t * v(k, i);
			}
		}
		for (int j = l; j < n; ++j)
		{
			v(i, j) = 0;
			v(j, i) = 0;
		}
		v(i, i) = 1;
	}

	// Accumulation of the left-hand transformations into U, in place.
	for (int i = std::min(m, n) - 1; i >= 0; --i)
	{
		const int l = i + 1;
		g = w[i];
		for (int j = l; j < n; ++j)
			a(i, j) = 0;
		if (g != 0)
		{
			g = 1 / g;
			for (int j = l; j < n; ++j)
			{
				float t = 0;
				for (int k = l; k < m; ++k)
					t += a(k, i) * a(k, j);
				const float f = (t / a(i, i)) * g;
				for (int k = i; k < m; ++k)
					a(k, j) += f * a(k, i);
			}
			for (int j = i; j < m; ++j)
				a(j, i) *= g;
		}
		else
		{
			for (int j = i; j < m; ++j)
				a(j, i) = 0;
		}
		a(i, i) += 1;
	}

	// Diagonalisation of the bidiagonal form, one singular value at a time
	// from the bottom.
	const float f_tolerance = m_f_epsilon * anorm;
	for (int k = n - 1; k >= 0; --k)
	{
		for (int its = 0;; ++its)
		{
			bool b_cancel = true;
			int l = k;
			for (; l >= 0; --l)
			{
				if (l == 0 || std::fabs(e[l]) <= f_tolerance)
				{
					b_cancel = false;
					break;
				}
				if (std::fabs(w[l - 1]) <= f_tolerance)
					break;
			}
			if (b_cancel)
			{
				// w[l - 1] is negligible: rotate e[l] away into it.
				const int nm = l - 1;
				float c = 0, s = 1;
				for (int i = l; i <= k; ++i)
				{
					const float f = s * e[i];
					e[i] = c * e[i];
					if (std::fabs(f) <= f_tolerance)
						break;
					g = w[i];
					float h = f_Pythag(f, g);
					w[i] = h;
					h = 1 / h;
					c = g * h;
					s = -f * h;
					for (int j = 0; j < m; ++j)
					{
						const float y = a(j, nm), z = a(j, i);
						a(j, nm) = y * c + z * s;
						a(j, i) = z * c - y * s;
					}
				}
			}

			float z = w[k];
			if (l == k)
			{
				if (z < 0)
				{
					w[k] = -z;
					for (int r = 0; r < n; ++r)
						v(r, k) = -v(r, k);
				}
				break;
			}
			// Same as its == n_max_iteration_num - 1 for every valid limit, and
			// still ends the loop for a limit below 1.
			if (its >= n_max_iteration_num - 1)
				throw std::runtime_error("SVD does not converge");

			// Shift from the bottom 2x2 minor.
			float x = w[l];
			float y = w[k - 1];
			g = e[k - 1];
			float h = e[k];
			float f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2 * h * y);
			g = f_Pythag(f, 1);
			DEBUG_ASSERT(g >= 0);
			f = ((x - z) * (x + z) + h * (y / (f + ((f >= 0) ? g : -g)) - h)) / x;

			// QR sweep chasing the bulge from l down to k.
			float c = 1, s = 1;
			for (int j = l; j < k; ++j)
			{
				const int i = j + 1;
				g = e[i];
				y = w[i];
				h = s * g;
				g = c * g;
				z = f_Pythag(f, h);
				e[j] = z;
				c = f / z;
				s = h / z;
				f = x * c + g * s;
				g = g * c - x * s;
				h = y * s;
				y = y * c;
				for (int r = 0; r < n; ++r)
				{
					const float p = v(r, j), q = v(r, i);
					v(r, j) = p * c + q * s;
					v(r, i) = q * c - p * s;
				}
				z = f_Pythag(f, h);
				w[j] = z;
				// Below the normal range the reciprocal overflows and the
				// rotation would be NaN; as for 0, any rotation will do there.
				if (!(z < f_min_normal))
				{
					z = 1 / z; // one reciprocal, two products
					c = f * z;
					s = h * z;
				}
				f = c * g + s * y;
				x = c * y - s * g;
				for (int r = 0; r < m; ++r)
				{
					const float p = a(r, j), q = a(r, i);
					a(r, j) = p * c + q * s;
					a(r, i) = q * c - p * s;
				}
			}
			e[l] = 0;
			e[k] = f;
			w[k] = x;
		}
	}
}

void CSVD::Reorder()
{
	const int m = m_n_row_num, n = m_n_column_num;
	std::vector<float> &w = m_singular_value_list;
	std::vector<float> v_saved_u(m), v_saved_v(n);
	auto MoveColumn = [](CDenseMatrix<float> &r_t_matrix, int n_to, int n_from)
	{
		float *p_to = r_t_matrix.p_Column(n_to);
		const float *p_from = r_t_matrix.p_Column(n_from);
		for (int r = 0, n_rows = r_t_matrix.n_Row_Num(); r < n_rows; ++r)
			p_to[r] = p_from[r];
	};

	// Shell sort into decreasing order, columns of U and V travelling with
	// their singular value. The comparisons are strict, so insertion never
	// passes an equal value.
	int n_gap = 1;
	do
		n_gap = 3 * n_gap + 1;
	while (n_gap <= n);
	do
	{
		n_gap /= 3;
		for (int i = n_gap; i < n; ++i)
		{
			if (!(w[i - n_gap] < w[i]))
				continue;
			const float f_saved = w[i];
			const float *p_u = m_t_U.p_Column(i), *p_v = m_t_V.p_Column(i);
			for (int r = 0; r < m; ++r)
				v_saved_u[r] = p_u[r];
			for (int r = 0; r < n; ++r)
				v_saved_v[r] = p_v[r];
			int j = i;
			do
			{
				w[j] = w[j - n_gap];
				MoveColumn(m_t_U, j, j - n_gap);
				MoveColumn(m_t_V, j, j - n_gap);
				j -= n_gap;
			} while (j >= n_gap && w[j - n_gap] < f_saved);
			w[j] = f_saved;
			float *p_u_to = m_t_U.p_Column(j), *p_v_to = m_t_V.p_Column(j);
			for (int r = 0; r < m; ++r)
				p_u_to[r] = v_saved_u[r];
			for (int r = 0; r < n; ++r)
				p_v_to[r] = v_saved_v[r];
		}
	} while (n_gap > 1);

	// Make most entries of each singular pair non-negative; -0 does not count.
	for (int k = 0; k < n; ++k)
	{
		float *p_u = m_t_U.p_Column(k), *p_v = m_t_V.p_Column(k);
		int n_negative_num = 0;
		for (int r = 0; r < m; ++r)
			n_negative_num += (p_u[r] < 0) ? 1 : 0;
		for (int r = 0; r < n; ++r)
			n_negative_num += (p_v[r] < 0) ? 1 : 0;
		if (n_negative_num > (m + n) / 2)
		{
			for (int r = 0; r < m; ++r)
				p_u[r] = -p_u[r];
			for (int r = 0; r < n; ++r)
				p_v[r] = -p_v[r];
		}
	}
}

} // namespace feldspar
