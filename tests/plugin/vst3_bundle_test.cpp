// The VST3 bundle: no VST3 host plays it here, but its module loads from the bundle layout
// hosts search, enters, and its factory offers the instrument under its name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

#include "plugin_song.h"
#include "travesty/factory.h"

namespace {

TEST(Vst3Bundle, FactoryOffersTheInstrument)
{
    const fs::path module = pluginDirectory() / "glimmerstavolt.vst3/Contents/x86_64-linux/glimmerstavolt.so";
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using Entry = bool (*)(void*);
    using Exit = bool (*)();
    using Factory = v3_plugin_factory_cpp** (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "ModuleEntry"));
    auto exit = reinterpret_cast<Exit>(dlsym(handle, "ModuleExit"));
    auto factory = reinterpret_cast<Factory>(dlsym(handle, "GetPluginFactory"));
    ASSERT_TRUE(entry != nullptr && exit != nullptr && factory != nullptr);
    ASSERT_TRUE(entry(handle));
    v3_plugin_factory_cpp** f = factory();
    ASSERT_NE(f, nullptr);
    const int32_t classes = (*f)->v1.num_classes(f);
    bool found = false;
    for (int32_t i = 0; i < classes; ++i) {
        v3_class_info info{};
        ASSERT_EQ((*f)->v1.get_class_info(f, i, &info), V3_OK);
        found =
            found || (std::string(info.name) == "GLIMMERSTAVOLT" && std::string(info.category) == "Audio Module Class");
    }
    EXPECT_TRUE(found) << classes << " classes, none is the instrument's processor";
    (*f)->unref(f);
    EXPECT_TRUE(exit());
    dlclose(handle);
}

} // namespace
