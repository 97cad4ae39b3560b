#include "tools/result_rows.h"

#include "tarnwick/qcp.h"

using namespace tarnwick;

std::string s_RowKey(int n_row)
{
	return (n_row == n_reference) ? "reference" : std::to_string(n_row);
}

std::string s_RowName(int n_row)
{
	return (n_row == n_reference) ? "reference (double)" : r_t_MethodFacts(Method(n_row)).p_s_name;
}

std::string s_ColumnName(int n_row)
{
	if (n_row == n_reference)
		return "reference (double)";
	return "method " + std::to_string(n_row) + " (" +
	       r_t_MethodFacts(Method(n_row)).p_s_short_name + ")";
}

Estimate t_MethodEstimate(int n_method, const PointList &vertex_listA,
                          const PointList &vertex_listB)
{
	if (Method(n_method) == Method::Qcp)
		return t_Estimate_Qcp(vertex_listA, vertex_listB);
	return t_Register(n_method, vertex_listA, vertex_listB, nullptr);
}
