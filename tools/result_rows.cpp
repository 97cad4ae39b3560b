#include "tools/result_rows.h"

std::string s_RowKey(int n_row)
{
	return (n_row == n_reference) ? "reference" : std::to_string(n_row);
}

std::string s_RowName(int n_row)
{
	return (n_row == n_reference) ? "reference (double)" : p_s_MethodName(n_row);
}

std::string s_ColumnName(int n_row)
{
	if (n_row == n_reference)
		return "reference (double)";
	return "method " + std::to_string(n_row) + " (" + p_s_MethodShortName(n_row) + ")";
}
