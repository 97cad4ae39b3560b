// The Python module tarnwick: the estimators and the reference on numpy
// arrays. Arrays of shape (n, 3) reach the engine as views of their own
// buffer where their type and layout allow (float32 or float64, each point's
// three numbers adjacent); any other array is converted to float64 first.
#include <cstdint>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "tarnwick/align.h"
#include "tarnwick/batch.h"

using namespace tarnwick;

namespace py = pybind11;

namespace
{

// The array kept alive beside the view of its buffer, and the view.
struct Points
{
	py::array t_array;
	std::variant<PointView<double>, PointView<float>> t_view; // no points until set

	size_t n_Point_Num() const
	{
		return std::visit([](const auto &r_t_view) { return r_t_view.n_Point_Num(); }, t_view);
	}
};

std::string s_Shape(const py::array &r_t_array)
{
	std::string s = "(";
	for (py::ssize_t i = 0; i < r_t_array.ndim(); ++i)
		s += (i ? ", " : "") + std::to_string(r_t_array.shape(i));
	return s + (r_t_array.ndim() == 1 ? ",)" : ")");
}

// A view of T's numbers when the array holds them with x, y and z adjacent and
// points a whole number of T apart; otherwise none.
template <class T>
bool b_ViewOf(const py::array &r_t_array, Points &r_t_points)
{
	if (!py::isinstance<py::array_t<T>>(r_t_array) ||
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
	py::array_t<double, py::array::c_style | py::array::forcecast> t_converted(t_array);
	if (!b_ViewOf<double>(t_converted, t_points))
		throw py::value_error(std::string(p_s_name) + ": cannot be read as float64");
	return t_points;
}

std::vector<double> v_WeightsOf(const py::object &r_t_weights, size_t n_pair_num)
{
	py::array_t<double, py::array::c_style | py::array::forcecast> t_array(r_t_weights);
	if (t_array.ndim() != 1 || size_t(t_array.shape(0)) != n_pair_num)
		throw py::value_error("weights: expected shape (" + std::to_string(n_pair_num) +
		                      ",), got " + s_Shape(t_array));
	return std::vector<double>(t_array.data(), t_array.data() + n_pair_num);
}

// "reference", a method's number or its key ("kabsch").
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
	if (py::isinstance<py::int_>(r_t_method) && !py::isinstance<py::bool_>(r_t_method))
	{
		const long n_method = py::cast<long>(r_t_method);
		if (n_method < 0 || n_method >= n_method_num)
			throw py::value_error("no method " + std::to_string(n_method));
		return Method(n_method);
	}
	throw py::value_error("method: \"reference\", a method's key or 0 to " +
	                      std::to_string(n_method_num - 1));
}

py::object t_MethodName(Method t_method)
{
	if (t_method == Method::Reference)
		return py::str("reference");
	return py::int_(int(t_method));
}

// The result as Python sees it: numpy arrays of float64, units of A.
struct PyAlignment
{
	py::object t_method;
	std::string s_model;
	py::array_t<double> t_rotation, t_translation, t_quaternion;
	double f_scale, f_rmsd;
};

PyAlignment t_PyAlignmentOf(const Alignment &r_t_alignment)
{
	PyAlignment t_result;
	t_result.t_method = t_MethodName(r_t_alignment.t_method);
	t_result.s_model = (r_t_alignment.t_model == Model::Rigid) ? "rigid" : "similarity";
	t_result.t_rotation = py::array_t<double>({3, 3});
	auto R = t_result.t_rotation.mutable_unchecked<2>();
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
			R(r, c) = r_t_alignment.t_motion.t_rotation(r, c);
	t_result.t_translation = py::array_t<double>(3);
	auto t = t_result.t_translation.mutable_unchecked<1>();
	for (int r = 0; r < 3; ++r)
		t(r) = r_t_alignment.t_motion.v_translation(r);
	t_result.t_quaternion = py::array_t<double>(4);
	auto q = t_result.t_quaternion.mutable_unchecked<1>();
	q(0) = r_t_alignment.t_quaternion.w();
	q(1) = r_t_alignment.t_quaternion.x();
	q(2) = r_t_alignment.t_quaternion.y();
	q(3) = r_t_alignment.t_quaternion.z();
	t_result.f_scale = r_t_alignment.t_motion.f_scale;
	t_result.f_rmsd = r_t_alignment.f_rmsd;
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
				r_storage.push_back(double(r_t_view.p_Point(i)[k]));
		return PointView<double>(r_storage.data(), r_t_view.n_Point_Num());
	};
	std::vector<double> storage_A, storage_B;
	return t_Align(t_method, DoubleView(r_t_A, storage_A), DoubleView(r_t_B, storage_B),
	               r_t_options);
}

PyAlignment t_PyAlign(const py::handle &r_t_a, const py::handle &r_t_b,
                      const py::object &r_t_method, bool b_with_scale,
                      const py::object &r_t_weights)
{
	const Points t_A = t_PointsOf(r_t_a, "a"), t_B = t_PointsOf(r_t_b, "b");
	const Method t_method = t_MethodOf(r_t_method);
	std::vector<double> weights;
	AlignOptions t_options;
	t_options.b_with_scale = b_with_scale;
	if (!r_t_weights.is_none())
	{
		weights = v_WeightsOf(r_t_weights, t_A.n_Point_Num());
		t_options.p_weight = weights.data();
	}
	Alignment t_alignment;
	{
		py::gil_scoped_release t_release; // the arrays are kept alive by t_A and t_B
		t_alignment = t_AlignPoints(t_method, t_A, t_B, t_options);
	}
	return t_PyAlignmentOf(t_alignment);
}

// Every method, then the reference, each with the options it can honour, as
// tarnwick-align lists them.
std::vector<PyAlignment> t_PyCompare(const py::handle &r_t_a, const py::handle &r_t_b,
                                     bool b_with_scale, const py::object &r_t_weights)
{
	const Points t_A = t_PointsOf(r_t_a, "a"), t_B = t_PointsOf(r_t_b, "b");
	std::vector<double> weights;
	if (!r_t_weights.is_none())
		weights = v_WeightsOf(r_t_weights, t_A.n_Point_Num());
	std::vector<Method> methods;
	for (int n_method = 0; n_method < n_method_num; ++n_method)
		methods.push_back(Method(n_method));
	methods.push_back(Method::Reference);
	std::vector<Alignment> alignments;
	{
		py::gil_scoped_release t_release;
		for (const Method t_method : methods)
		{
			const MethodFacts &r_t_facts = r_t_MethodFacts(t_method);
			AlignOptions t_options;
			t_options.b_with_scale = b_with_scale && r_t_facts.b_fits_scale;
			if (!weights.empty() && r_t_facts.b_takes_weights)
				t_options.p_weight = weights.data();
			alignments.push_back(t_AlignPoints(t_method, t_A, t_B, t_options));
		}
	}
	std::vector<PyAlignment> results;
	for (const Alignment &r_t_alignment : alignments)
		results.push_back(t_PyAlignmentOf(r_t_alignment));
	return results;
}

// Frames of n points, float32 with each point's numbers adjacent and frames a
// whole number of floats apart (a C-ordered frames x n x 3 array, or a slice of
// one), read in place; any other array is converted to such a one first.
struct Frames
{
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
		return py::isinstance<py::array_t<float>>(r_t_array) && r_t_array.strides(2) == n_float &&
		       r_t_array.strides(1) == 3 * n_float && r_t_array.strides(0) >= 0 &&
		       r_t_array.strides(0) % n_float == 0 &&
		       (r_t_array.shape(0) < 2 || r_t_array.strides(0) >= 3 * n_float * r_t_array.shape(1));
	};
	Frames t_frames;
	if (t_array.shape(0) > 0 && t_array.shape(1) > 0 && b_InPlace(t_array))
		t_frames.t_array = py::reinterpret_borrow<py::array_t<float>>(t_array);
	else
		t_frames.t_array = py::array_t<float, py::array::c_style | py::array::forcecast>(t_array);
	const size_t n_point_num = size_t(t_frames.t_array.shape(1));
	t_frames.t_view.p_point = t_frames.t_array.data();
	t_frames.t_view.n_frame_num = size_t(t_frames.t_array.shape(0));
	t_frames.t_view.n_point_num = n_point_num;
	t_frames.t_view.n_frame_stride = (t_frames.t_view.n_frame_num > 1)
	                                     ? size_t(t_frames.t_array.strides(0)) / sizeof(float)
	                                     : 3 * n_point_num;
	return t_frames;
}

// The fits of every frame as Python sees them: arrays with one row a frame.
struct PySuperposition
{
	py::array_t<double> t_rmsd, t_rotations, t_translations, t_quaternions, t_scales;
};

Method t_BatchMethodOf(const py::object &r_t_method)
{
	const Method t_method = t_MethodOf(r_t_method);
	if (t_method != Method::Kabsch && t_method != Method::Coutsias && t_method != Method::Qcp)
		throw py::value_error("superpose: method 2, 3 or 4");
	return t_method;
}

PySuperposition t_PySuperpose(const py::handle &r_t_reference, const py::handle &r_t_frames,
                              const py::object &r_t_method, int n_thread_num, bool b_with_scale,
                              const py::object &r_t_weights)
{
	BatchOptions t_options;
	t_options.t_method = t_BatchMethodOf(r_t_method);
	t_options.b_with_scale = b_with_scale;
	if (n_thread_num < 0)
		throw py::value_error("threads: 0 (one per core) or more");
	t_options.n_thread_num = n_thread_num;
	py::array_t<float, py::array::c_style | py::array::forcecast> t_reference_points(
	    py::array::ensure(r_t_reference));
	if (!t_reference_points || t_reference_points.ndim() != 2 || t_reference_points.shape(1) != 3)
		throw py::value_error("reference: expected shape (n, 3), got " +
		                      s_Shape(py::array::ensure(r_t_reference)));
	const size_t n_point_num = size_t(t_reference_points.shape(0));
	if (n_point_num == 0)
		throw py::value_error("reference: no points");
	const Frames t_frames = t_FramesOf(r_t_frames);
	if (t_frames.t_view.n_point_num != n_point_num)
		throw py::value_error("frames: " + std::to_string(t_frames.t_view.n_point_num) +
		                      " points a frame, but the reference has " +
		                      std::to_string(n_point_num));
	std::vector<double> weights;
	if (!r_t_weights.is_none())
		weights = v_WeightsOf(r_t_weights, n_point_num);
	const CBatchReference t_reference(t_reference_points.data(), n_point_num,
	                                  weights.empty() ? nullptr : weights.data());
	std::vector<FrameFit> fits(t_frames.t_view.n_frame_num);
	{
		py::gil_scoped_release t_release;
		FitFrames(t_reference, t_frames.t_view, t_options, fits.data());
	}
	const py::ssize_t n_frame_num = py::ssize_t(fits.size());
	PySuperposition t_result;
	t_result.t_rmsd = py::array_t<double>(n_frame_num);
	t_result.t_scales = py::array_t<double>(n_frame_num);
	t_result.t_rotations = py::array_t<double>({n_frame_num, py::ssize_t(3), py::ssize_t(3)});
	t_result.t_translations = py::array_t<double>({n_frame_num, py::ssize_t(3)});
	t_result.t_quaternions = py::array_t<double>({n_frame_num, py::ssize_t(4)});
	auto rmsd = t_result.t_rmsd.mutable_unchecked<1>();
	auto scales = t_result.t_scales.mutable_unchecked<1>();
	auto R = t_result.t_rotations.mutable_unchecked<3>();
	auto t = t_result.t_translations.mutable_unchecked<2>();
	auto q = t_result.t_quaternions.mutable_unchecked<2>();
	for (py::ssize_t f = 0; f < n_frame_num; ++f)
	{
		const FrameFit &r_t_fit = fits[size_t(f)];
		rmsd(f) = r_t_fit.f_rmsd;
		scales(f) = r_t_fit.f_scale;
		for (int r = 0; r < 3; ++r)
		{
			for (int c = 0; c < 3; ++c)
				R(f, r, c) = r_t_fit.t_matrix(r, c);
			t(f, r) = r_t_fit.v_translation(r);
		}
		q(f, 0) = r_t_fit.t_rotation.w();
		q(f, 1) = r_t_fit.t_rotation.x();
		q(f, 2) = r_t_fit.t_rotation.y();
		q(f, 3) = r_t_fit.t_rotation.z();
	}
	return t_result;
}

// Where the engine would read the array's points: its own buffer, or a copy.
std::uintptr_t n_ViewAddress(const py::handle &r_t_array)
{
	if (py::array::ensure(r_t_array) && py::array::ensure(r_t_array).ndim() == 3)
		return reinterpret_cast<std::uintptr_t>(t_FramesOf(r_t_array).t_view.p_point);
	const Points t_points = t_PointsOf(r_t_array, "a");
	return std::visit(
	    [](const auto &r_t_view)
	    {
		    return reinterpret_cast<std::uintptr_t>(r_t_view.n_Point_Num() ? r_t_view.p_Point(0)
		                                                                   : nullptr);
	    },
	    t_points.t_view);
}

} // namespace

PYBIND11_MODULE(tarnwick, m)
{
	m.doc() =
	    "Estimators of the rigid motion (or similarity) that carries the points b onto "
	    "the corresponding points a: five methods on float points and a least-squares reference "
	    "in double.";
	m.attr("__version__") = TARNWICK_VERSION;

	py::class_<PyAlignment>(
	    m, "Alignment", "The motion that carries b onto a: a ~ scale * rotation @ b + translation.")
	    .def_readonly("method", &PyAlignment::t_method, "\"reference\" or the method's number")
	    .def_readonly("model", &PyAlignment::s_model, "\"rigid\" or \"similarity\"")
	    .def_readonly("rotation", &PyAlignment::t_rotation, "3 x 3, proper")
	    .def_readonly("translation", &PyAlignment::t_translation, "3, in the units of a")
	    .def_readonly("quaternion", &PyAlignment::t_quaternion,
	                  "the rotation as (w, x, y, z), unit, w >= 0")
	    .def_readonly("scale", &PyAlignment::f_scale, "1 for a rigid motion")
	    .def_readonly("rmsd", &PyAlignment::f_rmsd,
	                  "root mean square distance of the moved b from a (weighted), units of a")
	    .def("__repr__",
	         [](const PyAlignment &r_t_alignment)
	         {
		         return "<tarnwick.Alignment method=" +
		                py::repr(r_t_alignment.t_method).cast<std::string>() +
		                " model=" + r_t_alignment.s_model +
		                " rmsd=" + py::repr(py::float_(r_t_alignment.f_rmsd)).cast<std::string>() +
		                ">";
	         });

	m.def("align", &t_PyAlign, py::arg("a"), py::arg("b"), py::arg("method") = "reference",
	      py::arg("scale") = false, py::arg("weights") = py::none(),
	      "The motion that carries b onto a, both of shape (n, 3). method: \"reference\" "
	      "(least squares in double), 0 to 4 or a method's key; scale: fit a uniform scale "
	      "(the reference and method 2); weights: n non-negative numbers (the reference and "
	      "methods 2 and 3). float32 arrays with each point's numbers adjacent pass without a "
	      "copy; others are read as float64 and conditioned for the float methods.");
	m.def("compare", &t_PyCompare, py::arg("a"), py::arg("b"), py::arg("scale") = false,
	      py::arg("weights") = py::none(),
	      "Every method and the reference on the same pairs, as tarnwick-align lists them; a "
	      "method that cannot fit a scale or take weights runs without.");
	py::class_<PySuperposition>(m, "Superposition",
	                            "Every frame carried onto the reference: reference ~ scale * "
	                            "rotation @ frame point + translation, one row a frame.")
	    .def_readonly("rmsd", &PySuperposition::t_rmsd, "(frames,), in the points' units")
	    .def_readonly("rotations", &PySuperposition::t_rotations, "(frames, 3, 3), proper")
	    .def_readonly("translations", &PySuperposition::t_translations, "(frames, 3)")
	    .def_readonly("quaternions", &PySuperposition::t_quaternions,
	                  "(frames, 4): (w, x, y, z), unit, w >= 0")
	    .def_readonly("scales", &PySuperposition::t_scales, "(frames,): 1 unless fitted");

	m.def("superpose", &t_PySuperpose, py::arg("reference"), py::arg("frames"),
	      py::arg("method") = 4, py::arg("threads") = 0, py::arg("scale") = false,
	      py::arg("weights") = py::none(),
	      "Every frame of frames (frames x n x 3) superposed on reference (n x 3) by the batch "
	      "engine: method 4 (the default), 2 or 3, all solving in double; threads: 0 for one "
	      "per core (the results do not depend on it). float32 frames with each point's "
	      "numbers adjacent are read in place; others are converted to float32.");
	m.def("_view_address", &n_ViewAddress, py::arg("a"),
	      "The address from which the engine reads the points of a or the frames (for tests).");
}
