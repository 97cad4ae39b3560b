// The grid mesh's vertices: line positions, the two rays per line, and the empty grid.
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "test_names.h"

#include "model/grid.h"

namespace
{

struct GridCase
{
	int n_line_num;
	float f_spacing;
	std::vector<float> positions;
};

class GridLayout : public testing::TestWithParam<GridCase>
{
};

// Every line is (x, 0, 0, 1), (0, 1, 0, 0), (x, 0, 0, 1), (0, -1, 0, 0).
void ExpectLine(const float *p_vertex, float f_x)
{
	const float p_expected[16] = {f_x, 0, 0, 1, 0, 1, 0, 0, f_x, 0, 0, 1, 0, -1, 0, 0};
	for (int k = 0; k < 16; ++k)
		EXPECT_EQ(p_vertex[k], p_expected[k]) << "line at " << f_x << ", float " << k;
}

TEST_P(GridLayout, HoldsFourVerticesPerLinePosition)
{
	const GridCase &r_case = GetParam();
	const CGrid t_grid(r_case.n_line_num, r_case.f_spacing);
	ASSERT_EQ(t_grid.n_Vertex_Num(), 4 * int(r_case.positions.size()));
	ASSERT_NE(t_grid.p_Vertex_List(), nullptr);
	for (size_t i = 0; i < r_case.positions.size(); ++i)
		ExpectLine(t_grid.p_Vertex_List() + 16 * i, r_case.positions[i]);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GridLayout,
                         testing::Values(GridCase{1, 1.0f, {0}}, GridCase{3, 1.0f, {-1, 0, 1}},
                                         GridCase{4, 0.5f, {-1, -0.5f, 0, 0.5f}},
                                         GridCase{2, 3.0f, {-3, 0}}),
                         [](const testing::TestParamInfo<GridCase> &r_info)
                         {
	                         return std::to_string(r_info.param.n_line_num) + "LinesSpaced" +
	                                s_NumberName(r_info.param.f_spacing);
                         });

TEST(Grid, ProgramGridRunsFromMinus1024To1023WithTheAxesIncluded)
{
	const CGrid t_grid(2048, 1.0f);
	ASSERT_EQ(t_grid.n_Vertex_Num(), 8192);
	const float *p_list = t_grid.p_Vertex_List();
	for (int i = 0; i < 2048; ++i)
		ExpectLine(p_list + 16 * i, float(i - 1024));
	// Vertex 4 * 1024 is the origin: both axis lines belong to the grid.
	const float *p_origin = p_list + 4 * (4 * 1024);
	EXPECT_EQ(p_origin[0], 0);
	EXPECT_EQ(p_origin[1], 0);
	EXPECT_EQ(p_origin[2], 0);
	EXPECT_EQ(p_origin[3], 1);
}

TEST(Grid, CountsWithoutAListAreEmpty)
{
	// The last two would overflow the int float count rather than fail to allocate.
	for (int n_line_num : {0, -1, INT_MIN, INT_MAX / 16 + 1, INT_MAX})
	{
		const CGrid t_grid(n_line_num, 1.0f);
		EXPECT_EQ(t_grid.n_Vertex_Num(), 0) << n_line_num;
		EXPECT_EQ(t_grid.p_Vertex_List(), nullptr) << n_line_num;
	}
}

} // namespace
