// The Python module tarnwick: the estimators and the reference on numpy
// arrays. Arrays of shape (n, 3) reach the engine as views of their own
// buffer where their type and layout allow (float32 or float64, each point's
// three numbers adjacent); any other array is converted to float64 first.
#include <cmath>
#include <cstdint>
#include <memory>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <Eigen/SVD>

#include "tarnwick/align.h"
#include "tarnwick/batch.h"
#include "tarnwick/float_resolution.h"
#include "tarnwick/frame_source.h"
#include "tarnwick/point_input.h"
#include "tools/alignment.h"

using namespace feldspar;
using namespace tarnwick;

namespace py = pybind11;

namespace
{

// What an array converted for reading holds: C order, aligned to its type
// (numpy's own conversions leave an unaligned buffer as it is), float64 or
// float32 as asked.
constexpr int n_packed =
    py::array::c_style | py::array::forcecast | py::detail::npy_api::NPY_ARRAY_ALIGNED_;

// The array kept alive beside the view of its buffer, and the view.
struct Points
{
	// The view is a bare pointer into this array's buffer, so the two must be set together.
	// Replacing the array alone could free the memory the view still points to.
	py::array t_array;
	// The alternative held also records the precision, which t_AlignPoints reads to choose its
	// path. A default Points holds the double one, so an empty array counts as double even if its
	// type was float32.
	std::variant<PointView<double>, PointView<float>> t_view; // no points until set

	size_t n_Point_Num() const
	{
		return std::visit([](const auto &r_t_view) { return r_t_view.n_Point_Num(); }, t_view);
	}
};

// Writes the shape as Python prints a tuple, so an error can be compared with array.shape: (5, 2)
// for two dimensions, (5,) with the trailing comma for one.
std::string s_Shape(const py::array &r_t_array)
{
	std::string s = "(";
	for (py::ssize_t i = 0; i < r_t_array.ndim(); ++i)
		s += (i ? ", " : "") + std::to_string(r_t_array.shape(i));
	return s + (r_t_array.ndim() == 1 ? ",)" : ")");
}

// Whether the array's buffer starts where a T may be read: numpy makes
// unaligned arrays (views at odd byte offsets, buffers unpickled in place).
template <class T>
bool b_Aligned(const py::array &r_t_array)
{
	return reinterpret_cast<std::uintptr_t>(r_t_array.data()) % alignof(T) == 0;
}

// A view of T's numbers when the array holds them aligned, with x, y and z
// adjacent and points a whole number of T apart; otherwise none.
template <class T>
bool b_ViewOf(const py::array &r_t_array, Points &r_t_points)
{
	if (!py::isinstance<py::array_t<T>>(r_t_array) || !b_Aligned<T>(r_t_array) ||
	    r_t_array.strides(1) != py::ssize_t(sizeof(T)) ||
	    r_t_array.strides(0) % py::ssize_t(sizeof(T)) != 0 || r_t_array.strides(0) < 0)
		return false;
	const py::ssize_t n_stride = r_t_array.strides(0) / py::ssize_t(sizeof(T));
	if (n_stride < 3 && r_t_array.shape(0) > 1)
		return false;
	r_t_points.t_array = r_t_array;
	r_t_points.t_view =
	    PointView<T>(static_cast<const T *>(r_t_array.data()), size_t(r_t_array.shape(0)),
	                 size_t(std::max<py::ssize_t>(n_stride, 3)));
	return true;
}

// n x 3 points from any array-like; s_name names it in errors ("a", "b").
Points t_PointsOf(const py::handle &r_t_object, const char *p_s_name)
{
	py::array t_array = py::array::ensure(r_t_object);
	if (!t_array)
		throw py::value_error(std::string(p_s_name) + ": not an array of numbers");
	if (t_array.ndim() != 2 || t_array.shape(1) != 3)
		throw py::value_error(std::string(p_s_name) + ": expected shape (n, 3), got " +
		                      s_Shape(t_array));
	Points t_points;
	t_points.t_array = t_array;
	if (t_array.shape(0) == 0) // numpy gives an empty array no strides to speak of
		return t_points;
	if (b_ViewOf<float>(t_array, t_points) || b_ViewOf<double>(t_array, t_points))
		return t_points;
	// float32 stays float32 (packed and aligned), so that its result does not
	// depend on the layout; anything else is read as float64.
	if (py::isinstance<py::array_t<float>>(t_array) &&
	    b_ViewOf<float>(py::array_t<float, n_packed>(t_array), t_points))
		return t_points;
	py::array_t<double, n_packed> t_converted(t_array);
	if (!b_ViewOf<double>(t_converted, t_points))
		throw py::value_error(std::string(p_s_name) + ": cannot be read as float64");
	return t_points;
}

std::vector<double> v_WeightsOf(const py::object &r_t_weights, size_t n_pair_num)
{
	py::array_t<double, n_packed> t_array(r_t_weights);
	if (t_array.ndim() != 1 || size_t(t_array.shape(0)) != n_pair_num)
		throw py::value_error("weights: expected shape (" + std::to_string(n_pair_num) +
		                      ",), got " + s_Shape(t_array));
	return std::vector<double>(t_array.data(), t_array.data() + n_pair_num);
}

// "reference", a method's number (a Python or numpy integer) or its key ("kabsch").
Method t_MethodOf(const py::object &r_t_method)
{
	if (py::isinstance<py::str>(r_t_method))
	{
		const std::string s_key = py::cast<std::string>(r_t_method);
		if (s_key == r_t_MethodFacts(Method::Reference).p_s_key)
			return Method::Reference;
		for (int n_method = 0; n_method < n_method_num; ++n_method)
			if (s_key == r_t_MethodFacts(Method(n_method)).p_s_key)
				return Method(n_method);
		throw py::value_error("no method \"" + s_key + "\"");
	}
	// Anything with __index__ is an integer (numpy's too); a bool is not a method.
	static const py::handle t_numpy_bool =
	    py::object(py::module_::import("numpy").attr("bool_")).release();
	if (PyIndex_Check(r_t_method.ptr()) && !py::isinstance<py::bool_>(r_t_method) &&
	    !py::isinstance(r_t_method, t_numpy_bool))
	{
		const long n_method =
		    py::cast<long>(py::reinterpret_steal<py::object>(PyNumber_Index(r_t_method.ptr())));
		if (n_method < 0 || n_method >= n_method_num)
			throw py::value_error("no method " + std::to_string(n_method));
		return Method(n_method);
	}
	throw py::value_error("method: \"reference\", a method's key or 0 to " +
	                      std::to_string(n_method_num - 1));
}

// The result is a form t_MethodOf accepts, so the method attribute of one alignment can be passed
// back as the method argument of another call.
py::object t_MethodName(Method t_method)
{
	if (t_method == Method::Reference)
		return py::str("reference");
	return py::int_(int(t_method));
}

// A float64 array that no one can write to, filled by fill(p): its buffer is
// owned by a capsule, so numpy refuses to make it writeable again.
template <class CFill>
py::array_t<double> t_ReadOnlyArray(std::vector<py::ssize_t> shape, CFill fill)
{
	py::ssize_t n_size = 1;
	for (const py::ssize_t n : shape)
		n_size *= n;
	std::unique_ptr<double[]> p_data(new double[size_t(std::max<py::ssize_t>(n_size, 1))]);
	fill(p_data.get());
	double *p_raw = p_data.get();
	const py::capsule t_owner(p_data.release(), [](void *p) { delete[] static_cast<double *>(p); });
	py::array_t<double> t_array(shape, p_raw, t_owner);
	py::detail::array_proxy(t_array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
	return t_array;
}

// A read-only copy of any array-like as float64 of this shape (for unpickling).
py::array_t<double> t_ReadOnlyCopy(const py::handle &r_t_object, std::vector<py::ssize_t> shape)
{
	py::array_t<double, n_packed> t_array(py::reinterpret_borrow<py::object>(r_t_object));
	if (std::vector<py::ssize_t>(t_array.shape(), t_array.shape() + t_array.ndim()) != shape)
		throw py::value_error("state: an array of the wrong shape");
	return t_ReadOnlyArray(shape, [&](double *p)
	                       { std::copy(t_array.data(), t_array.data() + t_array.size(), p); });
}

// Equal values, NaN equal to NaN: a result with a free rotation equals its copy.
bool b_SameValues(const py::array_t<double> &r_t_a, const py::array_t<double> &r_t_b)
{
	if (r_t_a.size() != r_t_b.size() || r_t_a.ndim() != r_t_b.ndim())
		return false;
	for (py::ssize_t i = 0; i < r_t_a.size(); ++i)
	{
		const double a = r_t_a.data()[i], b = r_t_b.data()[i];
		if (!(a == b || (std::isnan(a) && std::isnan(b))))
			return false;
	}
	return true;
}

bool b_SameValue(double a, double b)
{
	return a == b || (std::isnan(a) && std::isnan(b));
}

// What tarnwick-align's run needs to judge one row, kept until the verdict is
// first asked for: the pairs in double as the call read them.
struct PendingTrust
{
	std::vector<Vector3<double>> points_A, points_B;
	std::vector<double> weights; // one a pair, or none
	Method t_row;                // a method of the table or the reference
	bool b_with_scale;
};

// The result as Python sees it: read-only numpy arrays of float64, units of A;
// what tarnwick-align says of the same row beside it, worked out when first
// asked for, so that a call that does not ask costs no second fit.
struct PyAlignment
{
	py::object t_method;
	std::string s_model;
	py::array_t<double> t_rotation, t_translation, t_quaternion;
	double f_scale, f_rmsd, f_rssd;
	mutable std::string s_verdict;                     // "ok", "off" or "none"
	mutable std::vector<std::string> warnings;         // of the pairs and of this row
	mutable py::array_t<double> t_rotation_covariance; // of the least-squares fit of these pairs
	mutable std::shared_ptr<const PendingTrust> p_pending; // until the three above are set

	void Resolve() const;
};

py::tuple t_StateOf(const PyAlignment &r)
{
	r.Resolve();
	return py::make_tuple(r.t_method, r.s_model, r.t_rotation, r.t_translation, r.t_quaternion,
	                      r.f_scale, r.f_rmsd, r.f_rssd, r.s_verdict, r.warnings,
	                      r.t_rotation_covariance);
}

PyAlignment t_PyAlignmentOfState(const py::tuple &r_t_state)
{
	if (r_t_state.size() != 11)
		throw py::value_error("state: not that of a tarnwick.Alignment");
	PyAlignment r;
	r.t_method = r_t_state[0];
	r.s_model = r_t_state[1].cast<std::string>();
	r.t_rotation = t_ReadOnlyCopy(r_t_state[2], {3, 3});
	r.t_translation = t_ReadOnlyCopy(r_t_state[3], {3});
	r.t_quaternion = t_ReadOnlyCopy(r_t_state[4], {4});
	r.f_scale = r_t_state[5].cast<double>();
	r.f_rmsd = r_t_state[6].cast<double>();
	r.f_rssd = r_t_state[7].cast<double>();
	r.s_verdict = r_t_state[8].cast<std::string>();
	r.warnings = r_t_state[9].cast<std::vector<std::string>>();
	r.t_rotation_covariance = t_ReadOnlyCopy(r_t_state[10], {3, 3});
	return r;
}

bool b_Equal(const PyAlignment &a, const PyAlignment &b)
{
	a.Resolve();
	b.Resolve();
	return a.t_method.equal(b.t_method) && a.s_model == b.s_model &&
	       b_SameValues(a.t_rotation, b.t_rotation) &&
	       b_SameValues(a.t_translation, b.t_translation) &&
	       b_SameValues(a.t_quaternion, b.t_quaternion) && b_SameValue(a.f_scale, b.f_scale) &&
	       b_SameValue(a.f_rmsd, b.f_rmsd) && b_SameValue(a.f_rssd, b.f_rssd) &&
	       a.s_verdict == b.s_verdict && a.warnings == b.warnings &&
	       b_SameValues(a.t_rotation_covariance, b.t_rotation_covariance);
}

py::array_t<double> t_MatrixArray(const Eigen::Matrix3d &M)
{
	return t_ReadOnlyArray({3, 3},
	                       [&](double *p)
	                       {
		                       for (int r = 0; r < 3; ++r)
			                       for (int c = 0; c < 3; ++c)
				                       p[3 * r + c] = M(r, c);
	                       });
}

// The motion of an alignment; the verdict, the warnings and the covariance are the caller's.
PyAlignment t_PyAlignmentOf(const Alignment &r_t_alignment, double f_weight_sum)
{
	PyAlignment t_result;
	t_result.t_method = t_MethodName(r_t_alignment.t_method);
	t_result.s_model = (r_t_alignment.t_model == Model::Rigid) ? "rigid" : "similarity";
	const Motion &r_t_motion = r_t_alignment.t_motion;
	t_result.t_rotation = t_MatrixArray(r_t_motion.t_rotation);
	t_result.t_translation = t_ReadOnlyArray({3},
	                                         [&](double *p)
	                                         {
		                                         Eigen::Map<Eigen::Vector3d> v(p);
		                                         v = r_t_motion.v_translation;
	                                         });
	const Eigen::Quaterniond &q = r_t_alignment.t_quaternion;
	t_result.t_quaternion = t_ReadOnlyArray({4},
	                                        [&](double *p)
	                                        {
		                                        p[0] = q.w();
		                                        p[1] = q.x();
		                                        p[2] = q.y();
		                                        p[3] = q.z();
	                                        });
	t_result.f_scale = r_t_motion.f_scale;
	t_result.f_rmsd = r_t_alignment.f_rmsd;
	t_result.f_rssd = r_t_alignment.f_rmsd * std::sqrt(f_weight_sum);
	return t_result;
}

Alignment t_AlignPoints(Method t_method, const Points &r_t_A, const Points &r_t_B,
                        const AlignOptions &r_t_options)
{
	if (r_t_A.n_Point_Num() != r_t_B.n_Point_Num())
		throw py::value_error("b: " + std::to_string(r_t_B.n_Point_Num()) + " points, but a has " +
		                      std::to_string(r_t_A.n_Point_Num()));
	// Two float32 arrays stay float; any other pair is read in double.
	if (std::holds_alternative<PointView<float>>(r_t_A.t_view) &&
	    std::holds_alternative<PointView<float>>(r_t_B.t_view))
		return t_Align(t_method, std::get<PointView<float>>(r_t_A.t_view),
		               std::get<PointView<float>>(r_t_B.t_view), r_t_options);
	auto DoubleView = [](const Points &r_t_points, std::vector<double> &r_storage)
	{
		if (const auto *p_view = std::get_if<PointView<double>>(&r_t_points.t_view))
			return *p_view;
		const PointView<float> &r_t_view = std::get<PointView<float>>(r_t_points.t_view);
		for (size_t i = 0; i < r_t_view.n_Point_Num(); ++i)
			for (int k = 0; k < 3; ++k)
				r_storage.push_back(double(r_t_view.f_Coordinate(i, k)));
		return PointView<double>(r_storage.data(), r_t_view.n_Point_Num());
	};
	std::vector<double> storage_A, storage_B;
	return t_Align(t_method, DoubleView(r_t_A, storage_A), DoubleView(r_t_B, storage_B),
	               r_t_options);
}

std::vector<Vector3<double>> v_DoublePoints(const Points &r_t_points)
{
	std::vector<Vector3<double>> points;
	points.reserve(r_t_points.n_Point_Num());
	std::visit(
	    [&](const auto &r_t_view)
	    {
		    for (size_t i = 0; i < r_t_view.n_Point_Num(); ++i)
		    {
			    points.emplace_back(double(r_t_view.f_Coordinate(i, 0)),
			                        double(r_t_view.f_Coordinate(i, 1)),
			                        double(r_t_view.f_Coordinate(i, 2)));
		    }
	    },
	    r_t_points.t_view);
	return points;
}

// The pairs in double as tarnwick-align holds them, for its verdicts.
AlignInput t_AlignInputOf(std::vector<Vector3<double>> points_A,
                          std::vector<Vector3<double>> points_B, std::vector<double> weights)
{
	AlignInput t_input;
	t_input.t_frames.points_A = std::move(points_A);
	t_input.t_frames.points_B = std::move(points_B);
	t_input.weights = std::move(weights);
	t_input.t_moments = t_PairMoments(t_input.t_A(), t_input.t_B(), t_input.p_Weight());
	return t_input;
}

AlignInput t_AlignInputOf(const Points &r_t_A, const Points &r_t_B,
                          const std::vector<double> &r_weights)
{
	return t_AlignInputOf(v_DoublePoints(r_t_A), v_DoublePoints(r_t_B), r_weights);
}

// tarnwick-align's warnings of the pairs themselves.
std::vector<std::string> t_PairWarnings(const AlignInput &r_t_input)
{
	std::vector<std::string> warnings;
	if (const char *p_s_why = p_s_RotationNotUnique(r_t_input.t_moments))
		warnings.push_back(p_s_why);
	return warnings;
}

// The verdict of tarnwick-align's row, its warnings and its reference's rotation covariance.
void Trust(const PyAlignment &r_t_result, const AlignmentRow &r_t_row,
           const std::vector<std::string> &r_warnings, const AlignmentRun &r_t_run)
{
	r_t_result.s_verdict = p_s_VerdictName(r_t_row.t_verdict);
	r_t_result.warnings = r_warnings;
	r_t_result.t_rotation_covariance = t_MatrixArray(r_t_run.t_uncertainty.t_rotation_covariance);
}

void PyAlignment::Resolve() const
{
	if (!p_pending)
		return;
	const PendingTrust &r_t_pending = *p_pending;
	AlignmentRun t_run;
	std::vector<std::string> pair_warnings;
	{
		py::gil_scoped_release t_release;
		const AlignInput t_input =
		    t_AlignInputOf(r_t_pending.points_A, r_t_pending.points_B, r_t_pending.weights);
		t_run = t_Run(t_input, r_t_pending.t_row, r_t_pending.b_with_scale, false);
		pair_warnings = t_PairWarnings(t_input);
	}
	pair_warnings.insert(pair_warnings.end(), t_run.warnings.begin(), t_run.warnings.end());
	Trust(*this, t_run.rows.front(), pair_warnings, t_run);
	p_pending.reset();
}

// SciPy's sensitivity matrix of the rotation (Markley 1993) from B, the
// weighted sum of a b^T over the pairs as the fit saw them, and the mean weight.
// GCC's inliner cannot see that a 3x3 JacobiSVD sets all three singular values
// and warns on their copy; the warning is false, and only here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
py::array_t<double> t_Sensitivity(const Eigen::Matrix3d &B, double f_mean_weight)
{
	const Eigen::JacobiSVD<Eigen::Matrix3d> t_svd(B, Eigen::ComputeFullU | Eigen::ComputeFullV);
	Eigen::Vector3d s = t_svd.singularValues();
	// A proper rotation: the least singular value changes sign with a reflection.
	if ((t_svd.matrixU() * t_svd.matrixV().transpose()).determinant() < 0)
		s(2) = -s(2);
	const double f_zeta = (s(0) + s(1)) * (s(1) + s(2)) * (s(2) + s(0));
	const double f_kappa = s(0) * s(1) + s(1) * s(2) + s(2) * s(0);
	return t_MatrixArray(f_mean_weight / f_zeta *
	                     (f_kappa * Eigen::Matrix3d::Identity() + B * B.transpose()));
}
#pragma GCC diagnostic pop

// The rotation (and scale) about the origin: the reference on moments taken
// about it, so that the translation is zero.
Alignment t_AlignAboutOrigin(const AlignInput &r_t_input, bool b_with_scale,
                             PairMoments &r_t_moments)
{
	const std::vector<Vector3<double>> &points_A = r_t_input.t_frames.points_A;
	const std::vector<Vector3<double>> &points_B = r_t_input.t_frames.points_B;
	r_t_moments = PairMoments();
	for (size_t i = 0; i < points_A.size(); ++i)
	{
		const double f_weight = r_t_input.weights.empty() ? 1.0 : r_t_input.weights[i];
		if (f_weight == 0)
			continue;
		const Eigen::Vector3d a = v_ToEigen(points_A[i]), b = v_ToEigen(points_B[i]);
		if (!a.allFinite() || !b.allFinite())
			throw py::value_error("a, b: a coordinate that is not finite");
		++r_t_moments.n_pair_num;
		r_t_moments.f_weight_sum += f_weight;
		r_t_moments.t_AB += f_weight * a * b.transpose();
		r_t_moments.t_AA += f_weight * a * a.transpose();
		r_t_moments.t_BB += f_weight * b * b.transpose();
	}
	Alignment t_alignment;
	t_alignment.t_method = Method::Reference;
	t_alignment.t_model = b_with_scale ? Model::Similarity : Model::Rigid;
	t_alignment.t_motion = t_ReferenceMotion(r_t_moments, b_with_scale);
	Eigen::Quaterniond q(t_alignment.t_motion.t_rotation);
	if (q.w() < 0)
		q.coeffs() = -q.coeffs();
	t_alignment.t_quaternion = q.normalized();
	double f_sum2 = 0;
	for (size_t i = 0; i < points_A.size(); ++i)
	{
		const double f_weight = r_t_input.weights.empty() ? 1.0 : r_t_input.weights[i];
		if (f_weight > 0)
			f_sum2 += f_weight * (v_ToEigen(points_A[i]) -
			                      t_alignment.t_motion.v_Apply(v_ToEigen(points_B[i])))
			                         .squaredNorm();
	}
	t_alignment.f_rmsd = std::sqrt(f_sum2 / r_t_moments.f_weight_sum);
	return t_alignment;
}

std::vector<double> v_CheckedWeightsOf(const py::object &r_t_weights, size_t n_pair_num)
{
	if (r_t_weights.is_none())
		return {};
	std::vector<double> weights = v_WeightsOf(r_t_weights, n_pair_num);
	double f_sum = 0;
	for (const double f : weights)
	{
		if (!(f >= 0) || !std::isfinite(f))
			throw py::value_error("weights: finite and not negative");
		f_sum += f;
	}
	if (!(f_sum > 0))
		throw py::value_error("weights: at least one positive");
	return weights;
}

double f_WeightSum(const std::vector<double> &r_weights, size_t n_pair_num)
{
	double f_sum = 0;
	for (const double f : r_weights)
		f_sum += f;
	return r_weights.empty() ? double(n_pair_num) : f_sum;
}

py::object t_PyAlign(const py::handle &r_t_a, const py::handle &r_t_b, const py::object &r_t_method,
                     bool b_with_scale, const py::object &r_t_weights, bool b_center,
                     bool b_sensitivity)
{
	const Points t_A = t_PointsOf(r_t_a, "a"), t_B = t_PointsOf(r_t_b, "b");
	const Method t_method = t_MethodOf(r_t_method);
	if (t_A.n_Point_Num() != t_B.n_Point_Num())
		throw py::value_error("b: " + std::to_string(t_B.n_Point_Num()) + " points, but a has " +
		                      std::to_string(t_A.n_Point_Num()));
	if (t_A.n_Point_Num() == 0)
		throw py::value_error("a, b: no pairs");
	if (!b_center && t_method != Method::Reference)
		throw py::value_error("center=False: the reference alone fits about the origin");
	const std::vector<double> weights = v_CheckedWeightsOf(r_t_weights, t_A.n_Point_Num());
	AlignOptions t_options;
	t_options.b_with_scale = b_with_scale;
	t_options.p_weight = weights.empty() ? nullptr : weights.data();
	const double f_weight_sum = f_WeightSum(weights, t_A.n_Point_Num());
	const double f_mean_weight = f_weight_sum / double(t_A.n_Point_Num());

	Alignment t_alignment;
	auto p_pending = std::make_shared<PendingTrust>();
	Eigen::Matrix3d t_B_matrix; // SciPy's B, of the vectors the rotation is fitted to
	{
		py::gil_scoped_release t_release; // the arrays are kept alive by t_A and t_B
		if (b_center)
		{
			t_alignment = t_AlignPoints(t_method, t_A, t_B, t_options);
			p_pending->points_A = v_DoublePoints(t_A);
			p_pending->points_B = v_DoublePoints(t_B);
			p_pending->weights = weights;
			p_pending->t_row = t_method;
			p_pending->b_with_scale = b_with_scale;
			if (b_sensitivity)
				t_B_matrix = t_PairMoments(PointView<double>(p_pending->points_A),
				                           PointView<double>(p_pending->points_B),
				                           weights.empty() ? nullptr : weights.data())
				                 .t_AB;
		}
		else
		{
			PairMoments t_moments;
			t_alignment =
			    t_AlignAboutOrigin(t_AlignInputOf(t_A, t_B, weights), b_with_scale, t_moments);
			t_B_matrix = t_moments.t_AB;
		}
	}
	PyAlignment t_result = t_PyAlignmentOf(t_alignment, f_weight_sum);
	if (b_center)
		t_result.p_pending = std::move(p_pending);
	else
	{
		// Vectors, not points: the optimum itself, and no covariance from a
		// model of points (the sensitivity is that of vectors).
		t_result.s_verdict = "ok";
		t_result.t_rotation_covariance =
		    t_ReadOnlyArray({3, 3}, [](double *p) { std::fill(p, p + 9, std::nan("")); });
	}
	if (!b_sensitivity)
		return py::cast(t_result);
	return py::make_tuple(t_result, t_Sensitivity(t_B_matrix, f_mean_weight));
}

// Every method, then the reference, each with the options it can honour, as
// tarnwick-align lists them, each with its verdict and tarnwick-align's warnings.
std::vector<PyAlignment> t_PyCompare(const py::handle &r_t_a, const py::handle &r_t_b,
                                     bool b_with_scale, const py::object &r_t_weights)
{
	const Points t_A = t_PointsOf(r_t_a, "a"), t_B = t_PointsOf(r_t_b, "b");
	std::vector<double> weights;
	if (!r_t_weights.is_none())
		weights = v_WeightsOf(r_t_weights, t_A.n_Point_Num());
	std::vector<Alignment> alignments;
	AlignmentRun t_run;
	std::vector<std::string> warnings;
	{
		py::gil_scoped_release t_release;
		for (int n_row = 0; n_row < n_row_num; ++n_row)
		{
			const Method t_method = t_RowMethod(n_row);
			const AlignOptions t_options =
			    t_Honoured(t_method, b_with_scale, weights.empty() ? nullptr : weights.data());
			alignments.push_back(t_AlignPoints(t_method, t_A, t_B, t_options));
		}
		const AlignInput t_input = t_AlignInputOf(t_A, t_B, weights);
		t_run = t_Run(t_input, std::nullopt, b_with_scale, false);
		warnings = t_PairWarnings(t_input);
		warnings.insert(warnings.end(), t_run.warnings.begin(), t_run.warnings.end());
	}
	const double f_weight_sum = f_WeightSum(weights, t_A.n_Point_Num());
	std::vector<PyAlignment> results;
	for (size_t i = 0; i < alignments.size(); ++i)
	{
		const AlignmentRow &r_t_row = t_run.rows[i];
		// A row without the weights has the RMS of every pair alike.
		const double f_row_weight = r_t_row.b_weighted ? f_weight_sum : double(t_A.n_Point_Num());
		results.push_back(t_PyAlignmentOf(alignments[i], f_row_weight));
		Trust(results.back(), r_t_row, warnings, t_run);
	}
	return results;
}

// Frames of n points, float32 with each point's numbers adjacent and frames a
// whole number of floats apart (a C-ordered frames x n x 3 array, or a slice of
// one), read in place; any other array is converted to such a one first.
struct Frames
{
	// Owns the buffer that t_view.p_point points into; the view is valid only as long as this
	// array is held.
	py::array_t<float> t_array;
	FrameView t_view;
};

Frames t_FramesOf(const py::handle &r_t_object)
{
	py::array t_array = py::array::ensure(r_t_object);
	if (!t_array)
		throw py::value_error("frames: not an array of numbers");
	if (t_array.ndim() != 3 || t_array.shape(2) != 3)
		throw py::value_error("frames: expected shape (frames, n, 3), got " + s_Shape(t_array));
	const auto b_InPlace = [](const py::array &r_t_array)
	{
		const py::ssize_t n_float = sizeof(float);
		return py::isinstance<py::array_t<float>>(r_t_array) && b_Aligned<float>(r_t_array) &&
		       r_t_array.strides(2) == n_float && r_t_array.strides(1) == 3 * n_float &&
		       r_t_array.strides(0) >= 0 && r_t_array.strides(0) % n_float == 0 &&
		       (r_t_array.shape(0) < 2 || r_t_array.strides(0) >= 3 * n_float * r_t_array.shape(1));
	};
	Frames t_frames;
	if (t_array.shape(0) > 0 && t_array.shape(1) > 0 && b_InPlace(t_array))
		t_frames.t_array = py::reinterpret_borrow<py::array_t<float>>(t_array);
	else
		t_frames.t_array = py::array_t<float, n_packed>(t_array);
	const size_t n_point_num = size_t(t_frames.t_array.shape(1));
	t_frames.t_view.p_point = t_frames.t_array.data();
	t_frames.t_view.n_frame_num = size_t(t_frames.t_array.shape(0));
	t_frames.t_view.n_point_num = n_point_num;
	t_frames.t_view.n_frame_stride = (t_frames.t_view.n_frame_num > 1)
	                                     ? size_t(t_frames.t_array.strides(0)) / sizeof(float)
	                                     : 3 * n_point_num;
	return t_frames;
}

// Frames as the engine takes them: float32 frames as t_FramesOf reads them;
// any other array in double, shifted by an origin and then rounded to
// float32, so that frames far from the origin keep their digits. Every
// coordinate is checked finite.
struct EngineFrames
{
	Frames t_frames;            // float32 input
	std::vector<float> shifted; // any other, packed
	FrameView t_view;
	bool b_double = false;
	Eigen::Vector3d v_origin = Eigen::Vector3d::Zero();
};

py::array t_FramesArray(const py::handle &r_t_object, const char *p_s_name)
{
	py::array t_array = py::array::ensure(r_t_object);
	if (!t_array)
		throw py::value_error(std::string(p_s_name) + ": not an array of numbers");
	if (t_array.ndim() != 3 || t_array.shape(2) != 3)
		throw py::value_error(std::string(p_s_name) + ": expected shape (frames, n, 3), got " +
		                      s_Shape(t_array));
	if (t_array.shape(0) == 0 || t_array.shape(1) == 0)
		throw py::value_error(std::string(p_s_name) + ": no frames or no points, shape " +
		                      s_Shape(t_array));
	return t_array;
}

bool b_Float32(const py::array &r_t_array)
{
	return py::isinstance<py::array_t<float>>(r_t_array);
}

[[noreturn]] void FailNotFinite(const char *p_s_name, size_t n_frame, size_t n_atom, double f_value)
{
	throw py::value_error(std::string(p_s_name) + ": frame " + std::to_string(n_frame) + ", atom " +
	                      std::to_string(n_atom) + " is not finite (" +
	                      (std::isnan(f_value) ? "nan"
	                       : f_value < 0       ? "-inf"
	                                           : "inf") +
	                      ")");
}

// The mean of a frame's points, in double.
Eigen::Vector3d v_CentroidOf(const py::array_t<double, n_packed> &r_t_points)
{
	const size_t n = size_t(r_t_points.shape(r_t_points.ndim() - 2));
	Eigen::Vector3d v_sum = Eigen::Vector3d::Zero();
	for (size_t i = 0; i < n; ++i)
		v_sum += Eigen::Vector3d(r_t_points.data()[3 * i], r_t_points.data()[3 * i + 1],
		                         r_t_points.data()[3 * i + 2]);
	return v_sum / double(n);
}

// Every float32 frame checked and watched for coarse values: one comparison a
// value with the least of the binade above the largest so far, a frame
// searched (for a value not finite, and weighed by its spread) only when it
// reaches past it; one warning for the coarsest frame.
void CheckFloatFrames(const char *p_s_name, const FrameView &r_view, size_t n_point_num)
{
	const size_t n_value_num = 3 * n_point_num;
	float f_watch = 0; // the first frame is searched
	size_t n_coarsest = 0;
	double f_largest = 0, f_step = 0, f_spread = 0;
	for (size_t f = 0; f < r_view.n_frame_num; ++f)
	{
		const float *p_frame = r_view.p_point + f * r_view.n_frame_stride;
		if (n_ValuesPast(p_frame, n_value_num, f_watch) == 0)
			continue;
		float f_top = 0;
		for (size_t i = 0; i < n_value_num; ++i)
		{
			if (!std::isfinite(p_frame[i]))
				FailNotFinite(p_s_name, f, i / 3, p_frame[i]);
			f_top = std::max(f_top, std::fabs(p_frame[i]));
		}
		f_watch = std::ldexp(1.0f, std::ilogb(f_top) + 1); // infinity past the last binade
		if (f_top == 0)
			continue;
		const double f_frame_spread = f_RmsSpread(p_frame, n_point_num);
		const double f_frame_step = f_Float32Step(f_top);
		if (f_step == 0 || f_frame_step * f_spread > f_step * f_frame_spread)
		{
			n_coarsest = f;
			f_largest = f_top;
			f_step = f_frame_step;
			f_spread = f_frame_spread;
		}
	}
	if (!(f_step > f_coarse_fraction * f_spread))
		return;
	char p_s_text[320];
	std::snprintf(p_s_text, sizeof(p_s_text),
	              "%s: float32 coordinates as large as %.3g (frame %zu) are %.3g apart, %.2g of "
	              "that frame's spread (%.3g); the fit is no finer (pass float64 to keep the "
	              "digits)",
	              p_s_name, f_largest, n_coarsest, f_step, f_step / f_spread, f_spread);
	if (PyErr_WarnEx(PyExc_UserWarning, p_s_text, 1) != 0)
		throw py::error_already_set();
}

// b_double decides: the caller shifts by v_origin the frames that are not float32.
EngineFrames t_EngineFramesOf(const py::array &r_t_array, const char *p_s_name,
                              const Eigen::Vector3d &v_origin)
{
	EngineFrames t_result;
	const size_t n_frame_num = size_t(r_t_array.shape(0)), n_point_num = size_t(r_t_array.shape(1));
	if (b_Float32(r_t_array))
	{
		t_result.t_frames = t_FramesOf(r_t_array);
		t_result.t_view = t_result.t_frames.t_view;
		CheckFloatFrames(p_s_name, t_result.t_view, n_point_num);
		return t_result;
	}
	const py::array_t<double, n_packed> t_double(r_t_array);
	t_result.b_double = true;
	t_result.v_origin = v_origin;
	t_result.shifted.resize(n_frame_num * n_point_num * 3);
	const double *p_value = t_double.data();
	for (size_t i = 0; i < t_result.shifted.size(); ++i)
	{
		if (!std::isfinite(p_value[i]))
			FailNotFinite(p_s_name, i / (3 * n_point_num), (i / 3) % n_point_num, p_value[i]);
		t_result.shifted[i] = float(p_value[i] - v_origin[int(i % 3)]);
	}
	t_result.t_view = FrameView{t_result.shifted.data(), n_frame_num, n_point_num, 3 * n_point_num};
	return t_result;
}

// The fit of a frame shifted by v_origin, as a fit of the frame itself:
// a - o = s R (b - o) + t  is  a = s R b + (t + o - s R o).
void ShiftBack(FrameFit &r_fit, const Eigen::Vector3d &v_origin)
{
	r_fit.v_translation += v_origin - r_fit.f_scale * (r_fit.t_matrix * v_origin);
}

// The reference of a run: n x 3, finite, its centroid the run's origin for
// frames given in double (b_shift), rounded to float32 after the shift.
struct EngineReference
{
	std::vector<float> points;
	Eigen::Vector3d v_origin = Eigen::Vector3d::Zero();
};

EngineReference t_EngineReferenceOf(const py::handle &r_t_reference, bool b_shift)
{
	const py::array t_array = py::array::ensure(r_t_reference);
	if (!t_array || t_array.ndim() != 2 || t_array.shape(1) != 3)
		throw py::value_error("reference: expected shape (n, 3), got " +
		                      (t_array ? s_Shape(t_array) : std::string("no array")));
	if (t_array.shape(0) == 0)
		throw py::value_error("reference: no points");
	const py::array_t<double, n_packed> t_double(t_array);
	EngineReference t_result;
	const size_t n_value_num = size_t(t_double.size());
	for (size_t i = 0; i < n_value_num; ++i)
		if (!std::isfinite(t_double.data()[i]))
			throw py::value_error("reference: atom " + std::to_string(i / 3) + " is not finite");
	if (b_shift)
		t_result.v_origin = v_CentroidOf(t_double);
	for (size_t i = 0; i < n_value_num; ++i)
		t_result.points.push_back(float(t_double.data()[i] - t_result.v_origin[int(i % 3)]));
	return t_result;
}

// The fits of every frame as Python sees them: arrays with one row a frame.
struct PySuperposition
{
	py::array_t<double> t_rmsd, t_rotations, t_translations, t_quaternions, t_scales;
};

Method t_BatchMethodOf(const py::object &r_t_method)
{
	const Method t_method = t_MethodOf(r_t_method);
	if (!b_HasBatchForm(t_method))
		throw py::value_error("superpose: method " + s_BatchMethodList("or"));
	return t_method;
}

// The batch engine's options from superpose's and pairwise's arguments, checked.
BatchOptions t_BatchOptionsOf(const py::object &r_t_method, int n_thread_num, bool b_with_scale)
{
	BatchOptions t_options;
	t_options.t_method = t_BatchMethodOf(r_t_method);
	t_options.b_with_scale = b_with_scale;
	if (n_thread_num < 0)
		throw py::value_error("threads: 0 (one per core) or more");
	t_options.n_thread_num = n_thread_num;
	return t_options;
}

// The fits of the frames shifted by v_origin (the reference's centroid for
// frames in double, else zero), before they are composed back.
std::vector<FrameFit> v_ShiftedFits(const py::handle &r_t_reference, const py::handle &r_t_frames,
                                    const py::object &r_t_method, int n_thread_num,
                                    bool b_with_scale, const py::object &r_t_weights,
                                    Eigen::Vector3d &r_v_origin)
{
	const BatchOptions t_options = t_BatchOptionsOf(r_t_method, n_thread_num, b_with_scale);
	const py::array t_frames_array = t_FramesArray(r_t_frames, "frames");
	// Frames in double share one origin with the reference: its centroid.
	const EngineReference t_reference_points =
	    t_EngineReferenceOf(r_t_reference, !b_Float32(t_frames_array));
	const size_t n_point_num = t_reference_points.points.size() / 3;
	if (size_t(t_frames_array.shape(1)) != n_point_num)
		throw py::value_error("frames: " + std::to_string(t_frames_array.shape(1)) +
		                      " points a frame, but the reference has " +
		                      std::to_string(n_point_num));
	const EngineFrames t_frames =
	    t_EngineFramesOf(t_frames_array, "frames", t_reference_points.v_origin);
	std::vector<double> weights;
	if (!r_t_weights.is_none())
		weights = v_WeightsOf(r_t_weights, n_point_num);
	const CBatchReference t_reference(t_reference_points.points.data(), n_point_num,
	                                  weights.empty() ? nullptr : weights.data());
	std::vector<FrameFit> fits(t_frames.t_view.n_frame_num);
	{
		py::gil_scoped_release t_release;
		FitFrames(t_reference, t_frames.t_view, t_options, fits.data());
	}
	r_v_origin = t_reference_points.v_origin;
	return fits;
}

PySuperposition t_PySuperpose(const py::handle &r_t_reference, const py::handle &r_t_frames,
                              const py::object &r_t_method, int n_thread_num, bool b_with_scale,
                              const py::object &r_t_weights)
{
	Eigen::Vector3d v_origin;
	std::vector<FrameFit> fits = v_ShiftedFits(r_t_reference, r_t_frames, r_t_method, n_thread_num,
	                                           b_with_scale, r_t_weights, v_origin);
	for (FrameFit &r_fit : fits)
		ShiftBack(r_fit, v_origin);
	const py::ssize_t n_frame_num = py::ssize_t(fits.size());
	const auto PerFrame = [&](std::vector<py::ssize_t> shape, auto fill)
	{
		shape.insert(shape.begin(), n_frame_num);
		return t_ReadOnlyArray(shape,
		                       [&](double *p)
		                       {
			                       for (const FrameFit &r_t_fit : fits)
				                       p = fill(r_t_fit, p);
		                       });
	};
	PySuperposition t_result;
	t_result.t_rmsd =
	    PerFrame({}, [](const FrameFit &r, double *p) { return *p = r.f_rmsd, p + 1; });
	t_result.t_scales =
	    PerFrame({}, [](const FrameFit &r, double *p) { return *p = r.f_scale, p + 1; });
	t_result.t_rotations = PerFrame({3, 3},
	                                [](const FrameFit &r, double *p)
	                                {
		                                for (int n_row = 0; n_row < 3; ++n_row)
			                                for (int c = 0; c < 3; ++c)
				                                *p++ = r.t_matrix(n_row, c);
		                                return p;
	                                });
	t_result.t_translations = PerFrame({3},
	                                   [](const FrameFit &r, double *p)
	                                   {
		                                   for (int n_row = 0; n_row < 3; ++n_row)
			                                   *p++ = r.v_translation(n_row);
		                                   return p;
	                                   });
	t_result.t_quaternions = PerFrame({4},
	                                  [](const FrameFit &r, double *p)
	                                  {
		                                  *p++ = r.t_rotation.w();
		                                  *p++ = r.t_rotation.x();
		                                  *p++ = r.t_rotation.y();
		                                  *p++ = r.t_rotation.z();
		                                  return p;
	                                  });
	return t_result;
}

// One block of the all-pairs RMSD matrix: row i holds frame i of a as the
// reference of every frame of b (of a, when b is None: the exact symmetric
// matrix with a zero diagonal of PairwiseRMSD). float32, as that matrix is.
py::array_t<float> t_PyPairwise(const py::handle &r_t_a, const py::object &r_t_b,
                                const py::object &r_t_method, int n_thread_num, bool b_with_scale,
                                const py::object &r_t_weights)
{
	const BatchOptions t_options = t_BatchOptionsOf(r_t_method, n_thread_num, b_with_scale);
	const py::array t_array_A = t_FramesArray(r_t_a, "frames_a");
	const py::array t_array_B = r_t_b.is_none() ? py::array() : t_FramesArray(r_t_b, "frames_b");
	const size_t n_point_num = size_t(t_array_A.shape(1));
	if (!r_t_b.is_none() && size_t(t_array_B.shape(1)) != n_point_num)
		throw py::value_error("frames_b: " + std::to_string(t_array_B.shape(1)) +
		                      " points a frame, but frames_a has " + std::to_string(n_point_num));
	// One origin for both blocks, from a's first frame, when either is in double.
	const bool b_double = !b_Float32(t_array_A) || (!r_t_b.is_none() && !b_Float32(t_array_B));
	Eigen::Vector3d v_origin = Eigen::Vector3d::Zero();
	if (b_double)
	{
		const py::array_t<double, n_packed> t_first(t_array_A[py::int_(0)]);
		v_origin = v_CentroidOf(t_first);
	}
	auto Engine = [&](const py::array &r_t_array, const char *p_s_name)
	{
		// A float32 block beside a double one is shifted too: both must share the origin.
		return (b_double && b_Float32(r_t_array))
		           ? t_EngineFramesOf(py::array_t<double, n_packed>(r_t_array), p_s_name, v_origin)
		           : t_EngineFramesOf(r_t_array, p_s_name, v_origin);
	};
	const EngineFrames t_A = Engine(t_array_A, "frames_a");
	std::vector<double> weights;
	if (!r_t_weights.is_none())
		weights = v_WeightsOf(r_t_weights, n_point_num);
	const double *p_weight = weights.empty() ? nullptr : weights.data();
	const size_t n_A = t_A.t_view.n_frame_num;
	if (r_t_b.is_none())
	{
		py::array_t<float> t_matrix({py::ssize_t(n_A), py::ssize_t(n_A)});
		float *p_matrix = t_matrix.mutable_data();
		{
			py::gil_scoped_release t_release;
			PairwiseRMSD(t_A.t_view, p_weight, t_options, p_matrix);
		}
		return t_matrix;
	}
	const EngineFrames t_B = Engine(t_array_B, "frames_b");
	const size_t n_B = t_B.t_view.n_frame_num;
	py::array_t<float> t_matrix({py::ssize_t(n_A), py::ssize_t(n_B)});
	float *p_matrix = t_matrix.mutable_data();
	{
		py::gil_scoped_release t_release;
		std::vector<double> rmsd(n_B);
		std::vector<float> packed(3 * n_point_num);
		for (size_t i = 0; i < n_A; ++i)
		{
			const float *p_frame = t_A.t_view.p_point + i * t_A.t_view.n_frame_stride;
			const CBatchReference t_reference(p_frame, n_point_num, p_weight);
			FrameRMSDs(t_reference, t_B.t_view, t_options, rmsd.data());
			for (size_t j = 0; j < n_B; ++j)
				p_matrix[i * n_B + j] = float(rmsd[j]);
		}
	}
	return t_matrix;
}

// Each atom's fluctuation after every frame is superposed on the reference:
// the root mean square distance from its mean position, in double.
py::array_t<double> t_PyRMSF(const py::handle &r_t_reference, const py::handle &r_t_frames,
                             const py::object &r_t_method, int n_thread_num, bool b_with_scale,
                             const py::object &r_t_weights)
{
	// The moved frames about the origin of the fits, where double keeps their digits.
	Eigen::Vector3d v_origin;
	const std::vector<FrameFit> fits = v_ShiftedFits(
	    r_t_reference, r_t_frames, r_t_method, n_thread_num, b_with_scale, r_t_weights, v_origin);
	const py::array_t<double, n_packed> t_frames(py::array::ensure(r_t_frames));
	const size_t n_frame_num = size_t(t_frames.shape(0)), n_point_num = size_t(t_frames.shape(1));
	std::vector<double> mean(3 * n_point_num, 0.0), m2(3 * n_point_num, 0.0);
	for (size_t f = 0; f < n_frame_num; ++f)
	{
		const double *p_frame = t_frames.data() + f * 3 * n_point_num;
		const Eigen::Matrix3d t_matrix = fits[f].f_scale * fits[f].t_matrix;
		const Eigen::Vector3d &v_t = fits[f].v_translation;
		const double f_weight = 1 / double(f + 1);
		for (size_t i = 0; i < n_point_num; ++i)
		{
			const double p[3] = {p_frame[3 * i] - v_origin[0], p_frame[3 * i + 1] - v_origin[1],
			                     p_frame[3 * i + 2] - v_origin[2]};
			for (int r = 0; r < 3; ++r)
			{
				const double f_moved =
				    t_matrix(r, 0) * p[0] + t_matrix(r, 1) * p[1] + t_matrix(r, 2) * p[2] + v_t[r];
				const double f_delta = f_moved - mean[3 * i + r];
				mean[3 * i + r] += f_delta * f_weight;
				m2[3 * i + r] += f_delta * (f_moved - mean[3 * i + r]);
			}
		}
	}
	return t_ReadOnlyArray({py::ssize_t(n_point_num)},
	                       [&](double *p)
	                       {
		                       for (size_t i = 0; i < n_point_num; ++i)
			                       p[i] = std::sqrt((m2[3 * i] + m2[3 * i + 1] + m2[3 * i + 2]) /
			                                        double(n_frame_num));
	                       });
}

// Every frame of a file as float32 (frames, n, 3) and the atom of each point
// as (chain, residue number, insertion code, residue name, atom name): of the
// file itself, or of the topology for a file of coordinates only, select
// choosing among them.
py::tuple t_PyRead(const std::string &s_path, const py::object &r_t_select,
                   const py::object &r_t_topology)
{
	const std::string s_select = r_t_select.is_none() ? "" : py::cast<std::string>(r_t_select);
	try
	{
		ReadOptions t_selecting;
		t_selecting.s_select = s_select;
		CheckReadOptions(t_selecting);
		std::vector<AtomId> atoms;
		std::vector<size_t> index; // the points kept of each frame; empty: all
		std::unique_ptr<CFrameSource> p_frames;
		if (!r_t_topology.is_none())
		{
			const std::string s_topology = py::cast<std::string>(r_t_topology);
			const PointInput t_all = t_ReadInput(s_topology, ReadOptions());
			if (t_all.atoms.empty())
				throw py::value_error(t_all.s_name + ": names no atoms (a topology is a PDB, "
				                                     "mmCIF or GRO structure)");
			atoms = t_all.atoms;
			if (!s_select.empty())
			{
				std::unordered_map<std::string, size_t> index_of;
				for (size_t i = atoms.size(); i-- > 0;)
					index_of[s_AtomLabel(atoms[i])] = i;
				const PointInput t_selected = t_ReadInput(s_topology, t_selecting);
				for (const AtomId &r_atom : t_selected.atoms)
					index.push_back(index_of.at(s_AtomLabel(r_atom)));
				atoms = t_selected.atoms;
			}
			p_frames = p_OpenFrames(s_path, ReadOptions());
			if (p_frames->n_PointNum() != t_all.atoms.size())
				throw py::value_error(p_frames->s_Name() + ": " +
				                      std::to_string(p_frames->n_PointNum()) +
				                      " points a frame, but " + t_all.s_name + " has " +
				                      std::to_string(t_all.atoms.size()) + " atoms");
		}
		else
		{
			p_frames = p_OpenFrames(s_path, t_selecting);
			atoms = p_frames->r_Atoms();
			if (!s_select.empty() && atoms.empty())
				throw py::value_error(p_frames->s_Name() +
				                      ": names no atoms to select from; give a topology");
			if (!s_select.empty() && b_ReadsFrameByFrame(p_frames->t_Format()))
			{
				// A trajectory that names its atoms (GRO): the selection from its first frame.
				const PointInput t_first = t_ReadInput(s_path, t_selecting);
				std::unordered_map<std::string, size_t> index_of;
				for (size_t i = atoms.size(); i-- > 0;)
					index_of[s_AtomLabel(atoms[i])] = i;
				for (const AtomId &r_atom : t_first.atoms)
					index.push_back(index_of.at(s_AtomLabel(r_atom)));
				atoms = t_first.atoms;
			}
		}
		const size_t n_point_num = p_frames->n_PointNum();
		const size_t n_kept = index.empty() ? n_point_num : index.size();
		std::vector<float> chunk(64 * 3 * n_point_num), kept;
		while (const size_t n_got = p_frames->n_Read(chunk.data(), 64))
			for (size_t f = 0; f < n_got; ++f)
			{
				const float *p_frame = chunk.data() + f * 3 * n_point_num;
				if (index.empty())
					kept.insert(kept.end(), p_frame, p_frame + 3 * n_point_num);
				else
					for (const size_t i : index)
						kept.insert(kept.end(), p_frame + 3 * i, p_frame + 3 * i + 3);
			}
		const py::ssize_t n_frame_num = py::ssize_t(kept.size() / (3 * n_kept));
		py::array_t<float> t_frames({n_frame_num, py::ssize_t(n_kept), py::ssize_t(3)});
		std::copy(kept.begin(), kept.end(), t_frames.mutable_data());
		py::list t_atoms;
		for (const AtomId &r_atom : atoms)
			t_atoms.append(
			    py::make_tuple(r_atom.s_chain, r_atom.n_residue,
			                   std::string(r_atom.c_insertion == ' ' ? 0 : 1, r_atom.c_insertion),
			                   r_atom.s_residue_name, r_atom.s_atom));
		return py::make_tuple(t_frames, t_atoms);
	}
	catch (const PointFileError &r_error)
	{
		throw py::value_error(r_error.what());
	}
	catch (const std::invalid_argument &r_error)
	{
		throw py::value_error(r_error.what());
	}
}

py::tuple t_StateOf(const PySuperposition &r)
{
	return py::make_tuple(r.t_rmsd, r.t_rotations, r.t_translations, r.t_quaternions, r.t_scales);
}

PySuperposition t_PySuperpositionOfState(const py::tuple &r_t_state)
{
	if (r_t_state.size() != 5)
		throw py::value_error("state: not that of a tarnwick.Superposition");
	const py::ssize_t n_frame_num = py::array::ensure(r_t_state[0]).shape(0);
	PySuperposition r;
	r.t_rmsd = t_ReadOnlyCopy(r_t_state[0], {n_frame_num});
	r.t_rotations = t_ReadOnlyCopy(r_t_state[1], {n_frame_num, 3, 3});
	r.t_translations = t_ReadOnlyCopy(r_t_state[2], {n_frame_num, 3});
	r.t_quaternions = t_ReadOnlyCopy(r_t_state[3], {n_frame_num, 4});
	r.t_scales = t_ReadOnlyCopy(r_t_state[4], {n_frame_num});
	return r;
}

bool b_Equal(const PySuperposition &a, const PySuperposition &b)
{
	return b_SameValues(a.t_rmsd, b.t_rmsd) && b_SameValues(a.t_rotations, b.t_rotations) &&
	       b_SameValues(a.t_translations, b.t_translations) &&
	       b_SameValues(a.t_quaternions, b.t_quaternions) && b_SameValues(a.t_scales, b.t_scales);
}

// Where the engine would read the array's points: its own buffer, or a copy.
std::uintptr_t n_ViewAddress(const py::handle &r_t_array)
{
	// Three dimensions take the path of superpose. Everything else takes that of align, including
	// its errors for a wrong shape.
	if (py::array::ensure(r_t_array) && py::array::ensure(r_t_array).ndim() == 3)
		return reinterpret_cast<std::uintptr_t>(t_FramesOf(r_t_array).t_view.p_point);
	const Points t_points = t_PointsOf(r_t_array, "a");
	return std::visit(
	    [](const auto &r_t_view)
	    {
		    // Without points there is no first point to ask for, so the address is 0.
		    return reinterpret_cast<std::uintptr_t>(r_t_view.n_Point_Num() ? r_t_view.p_Point(0)
		                                                                   : nullptr);
	    },
	    t_points.t_view);
}

} // namespace

// A pickle and a copy of a result are equal to it: the state is its values.
template <class CResult, class CBinding>
void AddValueProtocol(CBinding &r_t_class, CResult (*p_of_state)(const py::tuple &))
{
	r_t_class
	    .def(py::pickle([](const CResult &r) { return t_StateOf(r); },
	                    [p_of_state](const py::tuple &r_t_state) { return p_of_state(r_t_state); }))
	    .def(
	        "__eq__", [](const CResult &a, const CResult &b) { return b_Equal(a, b); },
	        py::is_operator())
	    .def("__copy__", [](const CResult &r) { return r; })
	    .def(
	        "__deepcopy__", [](const CResult &r, const py::dict &) { return r; }, py::arg("memo"));
}

// The extension tarnwick._tarnwick; the package tarnwick wraps it with typed
// signatures and the documentation Python users read.
PYBIND11_MODULE(_tarnwick, m)
{
	m.doc() = "The compiled part of the package tarnwick.";
	m.attr("__version__") = TARNWICK_VERSION;

	py::class_<PyAlignment> t_alignment(
	    m, "Alignment",
	    "The motion that carries b onto a: a ~ scale * rotation @ b + translation.");
	t_alignment
	    .def_readonly("method", &PyAlignment::t_method, "\"reference\" or the method's number")
	    .def_readonly("model", &PyAlignment::s_model, "\"rigid\" or \"similarity\"")
	    .def_readonly("rotation", &PyAlignment::t_rotation, "3 x 3, proper, read-only")
	    .def_readonly("translation", &PyAlignment::t_translation, "3, in the units of a")
	    .def_readonly("quaternion", &PyAlignment::t_quaternion,
	                  "the rotation as (w, x, y, z), unit, w >= 0")
	    .def_property_readonly(
	        "quaternion_xyzw",
	        [](const PyAlignment &r)
	        {
		        const double *q = r.t_quaternion.data();
		        return t_ReadOnlyArray({4}, [&](double *p)
		                               { p[0] = q[1], p[1] = q[2], p[2] = q[3], p[3] = q[0]; });
	        },
	        "the rotation as (x, y, z, w), SciPy's order, w >= 0")
	    .def(
	        "as_scipy",
	        [](const PyAlignment &r)
	        {
		        const double *q = r.t_quaternion.data();
		        return py::module_::import("scipy.spatial.transform")
		            .attr("Rotation")
		            .attr("from_quat")(py::make_tuple(q[1], q[2], q[3], q[0]));
	        },
	        "the rotation as a SciPy Rotation (SciPy must be installed)")
	    .def_readonly("scale", &PyAlignment::f_scale, "1 for a rigid motion")
	    .def_readonly("rmsd", &PyAlignment::f_rmsd,
	                  "root mean square distance of the moved b from a (weighted), units of a")
	    .def_readonly("rssd", &PyAlignment::f_rssd,
	                  "root of the (weighted) sum of the squared distances, SciPy's rssd")
	    .def_property_readonly(
	        "verdict",
	        [](const PyAlignment &r)
	        {
		        r.Resolve();
		        return r.s_verdict;
	        },
	        "tarnwick-align's: \"ok\", \"off\" (beyond what the data resolve of the "
	        "optimum) or \"none\" (not judged: the row ignored the weights)")
	    .def_property_readonly(
	        "warnings",
	        [](const PyAlignment &r)
	        {
		        r.Resolve();
		        return py::tuple(py::cast(r.warnings));
	        },
	        "tarnwick-align's warnings on these pairs and this row")
	    .def_property_readonly(
	        "rotation_covariance",
	        [](const PyAlignment &r)
	        {
		        r.Resolve();
		        return r.t_rotation_covariance;
	        },
	        "3 x 3, of the rotation vector of the least-squares fit, radians squared")
	    .def("__repr__",
	         [](const PyAlignment &r)
	         {
		         const auto Repr = [](const py::handle &t)
		         { return py::repr(t).cast<std::string>(); };
		         return "<tarnwick.Alignment method=" + Repr(r.t_method) + " model=" + r.s_model +
		                " rmsd=" + Repr(py::float_(r.f_rmsd)) +
		                " scale=" + Repr(py::float_(r.f_scale)) + ">";
	         });
	AddValueProtocol<PyAlignment>(t_alignment, &t_PyAlignmentOfState);

	m.def("align", &t_PyAlign, py::arg("a"), py::arg("b"), py::arg("method"), py::arg("scale"),
	      py::arg("weights"), py::arg("center"), py::arg("return_sensitivity"));
	m.def("compare", &t_PyCompare, py::arg("a"), py::arg("b"), py::arg("scale"),
	      py::arg("weights"));

	py::class_<PySuperposition> t_superposition(
	    m, "Superposition",
	    "Every frame carried onto the reference: reference ~ scale * rotation @ frame point + "
	    "translation, one row a frame.");
	t_superposition
	    .def_readonly("rmsd", &PySuperposition::t_rmsd, "(frames,), in the points' units")
	    .def_readonly("rotations", &PySuperposition::t_rotations, "(frames, 3, 3), proper")
	    .def_readonly("translations", &PySuperposition::t_translations, "(frames, 3)")
	    .def_readonly("quaternions", &PySuperposition::t_quaternions,
	                  "(frames, 4): (w, x, y, z), unit, w >= 0")
	    .def_readonly("scales", &PySuperposition::t_scales, "(frames,): 1 unless fitted")
	    .def("__len__", [](const PySuperposition &r) { return r.t_rmsd.shape(0); })
	    .def("__repr__",
	         [](const PySuperposition &r) {
		         return "<tarnwick.Superposition frames=" + std::to_string(r.t_rmsd.shape(0)) + ">";
	         });
	AddValueProtocol<PySuperposition>(t_superposition, &t_PySuperpositionOfState);

	m.def("superpose", &t_PySuperpose, py::arg("reference"), py::arg("frames"), py::arg("method"),
	      py::arg("threads"), py::arg("scale"), py::arg("weights"));
	m.def("pairwise", &t_PyPairwise, py::arg("frames_a"), py::arg("frames_b"), py::arg("method"),
	      py::arg("threads"), py::arg("scale"), py::arg("weights"));
	m.def("rmsf", &t_PyRMSF, py::arg("reference"), py::arg("frames"), py::arg("method"),
	      py::arg("threads"), py::arg("scale"), py::arg("weights"));
	m.def("read", &t_PyRead, py::arg("path"), py::arg("select"), py::arg("topology"));
	m.def("_view_address", &n_ViewAddress, py::arg("a"),
	      "The address from which the engine reads the points of a or the frames (for tests).");
}
