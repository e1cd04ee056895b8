// The built-in camera service's USB helper: one libgphoto2 operation per run, its answer on
// standard output (JSON, or the JPEG bytes of a preview), a plain error text on standard error
// and exit code 1 when it fails. The service runs it with a deadline.
//
//   orlavoce-gphoto list
//   orlavoce-gphoto config  MODEL PORT
//   orlavoce-gphoto set     MODEL PORT KEY VALUE
//   orlavoce-gphoto capture MODEL PORT
//   orlavoce-gphoto preview MODEL PORT
#include <gphoto2/gphoto2.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Held by main for the whole run, so each of its returns releases the context.
struct Context {
  GPContext* ctx = gp_context_new();
  ~Context() { gp_context_unref(ctx); }
};

// Returns the exit code, so a caller can report and leave in one statement: return fail(...).
int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

std::string gp_text(int rc) { return gp_result_as_string(rc); }

int list_cameras(GPContext* ctx) {
  CameraList* list = nullptr;
  gp_list_new(&list);
  // A negative result is an error code: the loop then does not run, and the error is reported once
  // the list is freed. No camera at all is a success that prints [].
  int n = gp_camera_autodetect(list, ctx);
  nlohmann::json out = nlohmann::json::array();
  for (int i = 0; i < n; ++i) {
    const char* model = nullptr;
    const char* port = nullptr;
    gp_list_get_name(list, i, &model);
    gp_list_get_value(list, i, &port);
    // The port-enumeration entry is not a camera.
    if (!model || !port || std::strcmp(port, "usb:") == 0) continue;
    // model and port point into the list; the JSON object copies them before gp_list_free.
    out.push_back({{"model", model}, {"port", port}});
  }
  gp_list_free(list);
  if (n < 0) return fail("Could not look for USB cameras: " + gp_text(n));
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

// Opens the camera of this model on this port.
int open_camera(GPContext* ctx, const std::string& model, const std::string& port, Camera** out) {
  // *out is written only on success, and main then has to free the camera. Each failure path frees
  // it here.
  Camera* camera = nullptr;
  gp_camera_new(&camera);
  CameraAbilitiesList* abilities = nullptr;
  gp_abilities_list_new(&abilities);
  gp_abilities_list_load(abilities, ctx);
  int m = gp_abilities_list_lookup_model(abilities, model.c_str());
  if (m < 0) {
    gp_abilities_list_free(abilities);
    gp_camera_free(camera);
    return fail("This camera model is not known to gphoto2");
  }
  CameraAbilities a;
  // The abilities are copied into a, so the list can go at once. Setting both abilities and port
  // before gp_camera_init makes it open this camera instead of detecting one itself.
  gp_abilities_list_get_abilities(abilities, m, &a);
  gp_abilities_list_free(abilities);
  gp_camera_set_abilities(camera, a);
  GPPortInfoList* ports = nullptr;
  gp_port_info_list_new(&ports);
  gp_port_info_list_load(ports);
  // A USB path such as usb:001,005 changes when the camera is plugged in again, so a port from an
  // earlier list run may not be found.
  int p = gp_port_info_list_lookup_path(ports, port.c_str());
  if (p < 0) {
    gp_port_info_list_free(ports);
    gp_camera_free(camera);
    return fail("The camera is no longer on that USB port");
  }
  GPPortInfo info;
  gp_port_info_list_get_info(ports, p, &info);
  // The port list owns what info refers to, so it is freed only after this call.
  gp_camera_set_port_info(camera, info);
  gp_port_info_list_free(ports);
  int rc = gp_camera_init(camera, ctx);
  if (rc < GP_OK) {
    gp_camera_free(camera);
    return fail("Could not open the camera: " + gp_text(rc));
  }
  *out = camera;
  return 0;
}

// Walks the widget tree depth first and flattens it into out, children before their parent.
// Windows and sections add no entry of their own but are still descended into.
void collect_controls(CameraWidget* widget, nlohmann::json& out) {
  CameraWidgetType type;
  gp_widget_get_type(widget, &type);
  int children = gp_widget_count_children(widget);
  for (int i = 0; i < children; ++i) {
    CameraWidget* child = nullptr;
    if (gp_widget_get_child(widget, i, &child) == GP_OK) collect_controls(child, out);
  }
  // Other kinds, such as text, toggle and date widgets, are left out; set_control accepts the same
  // three types.
  if (type != GP_WIDGET_RADIO && type != GP_WIDGET_MENU && type != GP_WIDGET_RANGE) return;
  const char* name = nullptr;
  const char* label = nullptr;
  int readonly = 0;
  gp_widget_get_name(widget, &name);
  gp_widget_get_label(widget, &label);
  gp_widget_get_readonly(widget, &readonly);
  nlohmann::json control = {{"key", name ? name : ""}, {"label", label ? label : ""}, {"readonly", readonly != 0}};
  if (type == GP_WIDGET_RANGE) {
    float min = 0, max = 0, step = 0, value = 0;
    gp_widget_get_range(widget, &min, &max, &step);
    // The library writes through an untyped pointer, so the variable must fit the widget type:
    // float for a range, const char* for a radio or menu.
    gp_widget_get_value(widget, &value);
    control["min"] = min;
    control["max"] = max;
    // A step of zero or less is reported as 1, so a reader of the output always gets a positive
    // one.
    control["step"] = step > 0 ? step : 1;
    control["current"] = value;
  } else {
    const char* value = nullptr;
    gp_widget_get_value(widget, &value);
    control["current"] = value ? value : "";
    nlohmann::json choices = nlohmann::json::array();
    int n = gp_widget_count_choices(widget);
    for (int c = 0; c < n; ++c) {
      const char* choice = nullptr;
      // The index is the library's own, not the position in this array, because set_control hands
      // it back to gp_widget_get_choice. If choice 1 of three cannot be read, the array holds
      // indexes 0 and 2.
      if (gp_widget_get_choice(widget, c, &choice) == GP_OK && choice) choices.push_back({{"index", c}, {"label", choice}});
    }
    control["choices"] = choices;
  }
  out.push_back(control);
}

int read_config(GPContext* ctx, Camera* camera) {
  CameraWidget* root = nullptr;
  int rc = gp_camera_get_config(camera, &root, ctx);
  if (rc < GP_OK) return fail("Could not read the camera's controls: " + gp_text(rc));
  nlohmann::json controls = nlohmann::json::array();
  collect_controls(root, controls);
  // Frees the whole tree; controls holds copies by now.
  gp_widget_free(root);
  // Camera texts need not be UTF-8, on which dump would throw; the replace handler puts a
  // substitute character there instead.
  std::printf("%s\n", nlohmann::json{{"controls", controls}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return 0;
}

int set_control(GPContext* ctx, Camera* camera, const std::string& key, const std::string& value) {
  CameraWidget* widget = nullptr;
  int rc = gp_camera_get_single_config(camera, key.c_str(), &widget, ctx);
  if (rc < GP_OK) return fail("This camera has no control named " + key);
  CameraWidgetType type;
  gp_widget_get_type(widget, &type);
  char* end = nullptr;
  double number = std::strtod(value.c_str(), &end);
  // strtod stops at the first character it cannot use, so "1.5x" leaves end at the x and is
  // refused.
  if (!end || *end) {
    gp_widget_free(widget);
    return fail("The value must be a number");
  }
  if (type == GP_WIDGET_RANGE) {
    float f = static_cast<float>(number);
    rc = gp_widget_set_value(widget, &f);
  } else if (type == GP_WIDGET_RADIO || type == GP_WIDGET_MENU) {
    const char* choice = nullptr;
    // For a radio or menu the number is the index that config printed, with any fraction dropped:
    // 2.7 picks index 2. The choice text belongs to the widget, which must therefore live until it
    // has been written.
    rc = gp_widget_get_choice(widget, static_cast<int>(number), &choice);
    if (rc == GP_OK) rc = gp_widget_set_value(widget, choice);
  } else {
    rc = GP_ERROR_NOT_SUPPORTED;
  }
  // gp_widget_set_value changes only the local widget; this call sends it to the camera. An
  // earlier error in rc skips it and is reported after the widget is freed.
  if (rc == GP_OK) rc = gp_camera_set_single_config(camera, key.c_str(), widget, ctx);
  gp_widget_free(widget);
  if (rc < GP_OK) return fail("The camera did not take the change: " + gp_text(rc));
  std::printf("{\"ok\":true}\n");
  return 0;
}

int capture(GPContext* ctx, Camera* camera) {
  CameraFilePath path;
  int rc = gp_camera_capture(camera, GP_CAPTURE_IMAGE, &path, ctx);
  if (rc < GP_OK) return fail("The camera did not take a photo: " + gp_text(rc));
  // Only the photo's place on the camera is printed; the image itself is not downloaded.
  std::printf("%s\n", nlohmann::json{{"ok", true}, {"folder", path.folder}, {"name", path.name}}.dump().c_str());
  return 0;
}

int preview(GPContext* ctx, Camera* camera) {
  CameraFile* file = nullptr;
  gp_file_new(&file);
  int rc = gp_camera_capture_preview(camera, file, ctx);
  if (rc < GP_OK) {
    gp_file_free(file);
    return fail("The camera is not sending a preview: " + gp_text(rc));
  }
  const char* data = nullptr;
  unsigned long size = 0;
  gp_file_get_data_and_size(file, &data, &size);
  // The bytes go out bare, with no line feed added, and before gp_file_free because data belongs
  // to the file.
  std::fwrite(data, 1, size, stdout);
  gp_file_free(file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return fail("usage: orlavoce-gphoto list | config | set | capture | preview");
  Context context;
  if (args[0] == "list") return list_cameras(context.ctx);
  if (args.size() < 3) return fail("a model and a port are needed");
  Camera* camera = nullptr;
  // open_camera has already printed its error, so only the code is passed on.
  if (int rc = open_camera(context.ctx, args[1], args[2], &camera)) return rc;
  int rc = 1;
  // From here results are kept in rc, not returned, so that the camera is closed below whatever
  // happens. A set with the wrong number of arguments also ends as an unknown operation.
  if (args[0] == "config") rc = read_config(context.ctx, camera);
  else if (args[0] == "set" && args.size() == 5) rc = set_control(context.ctx, camera, args[3], args[4]);
  else if (args[0] == "capture") rc = capture(context.ctx, camera);
  else if (args[0] == "preview") rc = preview(context.ctx, camera);
  else rc = fail("unknown operation");
  gp_camera_exit(camera, context.ctx);
  gp_camera_free(camera);
  std::fflush(stdout);
  return rc;
}
