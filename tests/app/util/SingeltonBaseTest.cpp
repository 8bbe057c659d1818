/*
 * Exercises a base class that gives each manager type one shared instance, found through
 * Instance(). BaseManager runs the base creation step, which registers the object, makes it
 * persistent and destroys a second one; OwnStepManager replaces that step and depends on the
 * look-up instead. The tests vary the order of creating, loading, asking and destroying, since
 * that order decides which object Instance() returns.
 */
#include <gtest/gtest.h>

#include "app/util/SingeltonBase.h"

namespace kavlo {
namespace {

// A manager that uses the base creation step.
class BaseManager : public SingeltonBase<BaseManager> {
  public:
    int awakes = 0;
    void Awake() override {
        ++awakes;
        // Without this call the class would behave like OwnStepManager: no registration, no
        // persistence and no removal of a duplicate.
        SingeltonBase<BaseManager>::Awake();
    }
};

// A manager whose creation step replaces the base's (it neither registers nor persists).
class OwnStepManager : public SingeltonBase<OwnStepManager> {
  public:
    void Awake() override { created = true; }
    bool created = false;
};

TEST(SingeltonBase, TheFirstOfTwoSceneObjectsIsRegisteredAndTheSecondDestroysItself) {
    Scene scene;
    auto& first = scene.CreateObject("first");
    auto& a = first.AddComponent<BaseManager>();
    auto& second = scene.CreateObject("second");
    second.AddComponent<BaseManager>();
    scene.Load();
    EXPECT_EQ(BaseManager::Instance(), &a);
    EXPECT_TRUE(first.persistent());
    EXPECT_FALSE(second.IsAlive());
    // The duplicate counts as dead right after Load. The list of roots is compared after one more
    // frame and must then hold a single object, the first.
    scene.Frame(0.1f);
    EXPECT_EQ(scene.roots().size(), 1u);
}

TEST(SingeltonBase, InstanceAskedBeforeTheCreationStepRegistersTheSceneObjectWhichStays) {
    Scene scene;
    auto& holder = scene.CreateObject("manager");
    auto& m = holder.AddComponent<BaseManager>();
    EXPECT_EQ(BaseManager::Instance(), &m) << "look-up before the scene's creation steps";
    // Still 0, so the look-up found the component without running its creation step. That step
    // later meets its own object already registered and must not take it for a duplicate.
    EXPECT_EQ(m.awakes, 0);
    scene.Load();
    EXPECT_EQ(m.awakes, 1);
    EXPECT_TRUE(holder.IsAlive()) << "its own creation step keeps it";
    EXPECT_EQ(BaseManager::Instance(), &m);
}

TEST(SingeltonBase, NoObjectInTheSceneMakesAHiddenOne) {
    Scene scene;
    scene.CreateObject("unrelated");
    scene.Load();
    OwnStepManager* m = OwnStepManager::Instance();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->created) << "the creation step ran while the component was added";
    EXPECT_TRUE(m->object().hidden());
    EXPECT_EQ(scene.roots().size(), 1u) << "not listed in the scene";
    EXPECT_EQ(OwnStepManager::Instance(), m) << "one instance";
    // Unloading clears the scene's own objects, yet the next call must return the same pointer and
    // not make a second hidden object.
    scene.Unload();
    EXPECT_EQ(OwnStepManager::Instance(), m) << "hidden objects are never unloaded";
}

TEST(SingeltonBase, AManagerWithItsOwnCreationStepResolvesThroughTheLookUp) {
    Scene scene;
    auto& holder = scene.CreateObject("manager");
    auto& m = holder.AddComponent<OwnStepManager>();
    scene.Load();
    EXPECT_FALSE(holder.persistent());
    EXPECT_EQ(OwnStepManager::Instance(), &m);
}

TEST(SingeltonBase, ADestroyedInstanceIsLookedUpAgain) {
    Scene scene;
    auto& a = scene.CreateObject("a");
    a.AddComponent<OwnStepManager>();
    auto& b = scene.CreateObject("b");
    auto& mb = b.AddComponent<OwnStepManager>();
    scene.Load();
    // The result is not needed; the call makes sure an instance was already looked up before `a`
    // is destroyed. After that mb is the one left to find.
    OwnStepManager::Instance();
    scene.Destroy(a);
    EXPECT_EQ(OwnStepManager::Instance(), &mb);
}

}  // namespace
}  // namespace kavlo
