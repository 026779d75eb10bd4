// The bare 60-Hz SDL loop a still screen's cost is measured against (scripts/bench): a window of
// the given size that clears and presents 60 times a second until it is killed, with SDL's own
// renderer (SDL_RENDER_DRIVER picks which) and nothing else.
//
//     bare_sdl_loop WIDTH HEIGHT

#include <SDL.h>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int w = argc > 2 ? std::atoi(argv[1]) : 1200;
    const int h = argc > 2 ? std::atoi(argv[2]) : 800;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0)
        return 1;
    SDL_Window* window = SDL_CreateWindow("bare loop", 0, 0, w, h, SDL_WINDOW_SHOWN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer)
        return 1;
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    for (bool quit = false; !quit;)
    {
        const Uint64 start = SDL_GetPerformanceCounter();
        SDL_Event e;
        while (SDL_PollEvent(&e))
            quit = quit || e.type == SDL_QUIT;
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        const double spent = double(SDL_GetPerformanceCounter() - start) / double(frequency);
        if (spent < 1.0 / 60.0)
            SDL_Delay(Uint32((1.0 / 60.0 - spent) * 1000.0));
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
