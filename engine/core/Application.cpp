/*
 * Keeps the one live application, registered by its constructor and cleared by its destructor, and
 * the context attributes, which are static and need no instance.
 */
#include "engine/core/Application.h"

#include <cassert>

namespace engine
{

namespace
{

Application* s_application = nullptr;
GLContextAttrs s_contextAttrs;

} // namespace

Application::Application()
{
    assert(!s_application && "only one application may exist");
    s_application = this;
}

Application::~Application()
{
    // Without asserts a later instance takes over the pointer; an earlier one must not clear it.
    if (s_application == this)
        s_application = nullptr;
}

Application* Application::getInstance()
{
    return s_application;
}

void Application::setGLContextAttrs(const GLContextAttrs& attrs)
{
    s_contextAttrs = attrs;
}

GLContextAttrs Application::getGLContextAttrs()
{
    return s_contextAttrs;
}

} // namespace engine
