/*
 * Maps each reported row to its key and its printed names, and runs the estimate behind a row.
 * v_RowKeys and t_RowOfKey both build their keys with s_RowKey, so each listed key leads back to a
 * row.
 */
#include "tools/result_rows.h"

#include <stdexcept>

using namespace tarnwick;

std::string s_RowKey(Method t_row)
{
	return (t_row == Method::Reference) ? r_t_MethodFacts(t_row).p_s_key
	                                    : std::to_string(int(t_row));
}

std::vector<std::string> v_RowKeys()
{
	std::vector<std::string> keys;
	for (int n_row = 0; n_row < n_row_num; ++n_row)
		keys.push_back(s_RowKey(t_RowMethod(n_row)));
	return keys;
}

Method t_RowOfKey(const std::string &s_key)
{
	for (int n_row = 0; n_row < n_row_num; ++n_row)
		if (s_RowKey(t_RowMethod(n_row)) == s_key)
			return t_RowMethod(n_row);
	// Keys are compared as whole strings, so "02" does not find the row whose key is "2".
	throw std::invalid_argument("no row \"" + s_key + "\"");
}

std::string s_RowName(Method t_row)
{
	return r_t_MethodFacts(t_row).p_s_name;
}

std::string s_ColumnName(Method t_row)
{
	if (t_row == Method::Reference)
		return r_t_MethodFacts(t_row).p_s_name;
	return "method " + std::to_string(int(t_row)) + " (" + r_t_MethodFacts(t_row).p_s_short_name +
	       ")";
}

Estimate t_MethodEstimate(Method t_method, const PointList &vertex_listA,
                          const PointList &vertex_listB)
{
	// Methods numbered below n_window_method_num go through t_Register; the others take a default
	// request.
	if (int(t_method) < n_window_method_num)
		return t_Register(int(t_method), vertex_listA, vertex_listB, nullptr);
	EstimateRequest t_rigid;
	return r_t_MethodFacts(t_method)
	    .t_estimator.p_Estimate(vertex_listA, vertex_listB, t_rigid)
	    .t_estimate;
}
