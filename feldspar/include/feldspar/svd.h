// Singular value decomposition of a dense float matrix by the Golub-Reinsch
// method, with the singular values sorted into decreasing order. Single
// precision throughout; nothing here is specialised for a particular size.
#pragma once

#include <vector>

#include "feldspar/dense_matrix.h"
#include "feldspar/export.h"

namespace feldspar
{

// Overflow-safe sqrt(f_a^2 + f_b^2); never negative.
FELDSPAR_EXPORT float f_Pythag(float f_a, float f_b);

// Factors an m x n matrix A into U * diag(w) * V^T with U m x n, V n x n (not
// transposed) and w[0] >= w[1] >= ... >= w[n - 1] >= 0; column k of U and of V
// belong to w[k]. The whole decomposition runs in the constructor, which
// throws std::runtime_error("SVD does not converge") when a singular value is
// still unsplit after n_max_iteration_num - 1 QR sweeps.
class FELDSPAR_EXPORT CSVD
{
private:
	int m_n_row_num;
	int m_n_column_num;
	CDenseMatrix<float> m_t_U; // starts as a copy of A and is overwritten with U
	CDenseMatrix<float> m_t_V;
	std::vector<float> m_singular_value_list;
	float m_f_epsilon;

public:
	CSVD(const CDenseMatrix<float> &r_t_matrix, int n_max_iteration_num);

	const CDenseMatrix<float> &r_U() const { return m_t_U; }

	const CDenseMatrix<float> &r_V() const { return m_t_V; }

	// n_index must lie in [0, n); nothing checks it.
	float f_SingularValue(int n_index) const { return m_singular_value_list[n_index]; }

private:
	void Decompose(int n_max_iteration_num);
	void Reorder();
};

} // namespace feldspar
