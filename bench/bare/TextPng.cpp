// The trivial program a launch is measured against (scripts/bench): SDL2 and SDL_ttf start, one
// text is drawn into a frame of the given size, the frame is written as a PNG, and it exits; no
// window, as the game's screenshot launch has none. It prints when the text was drawn, by the steady
// clock.
//
//     bare_text_png WIDTH HEIGHT FONT OUT.png

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    if (SDL_Init(SDL_INIT_TIMER) != 0 || TTF_Init() != 0)
        return 1;
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = frame ? SDL_CreateSoftwareRenderer(frame) : nullptr;
    TTF_Font* font = TTF_OpenFont(argv[3], 40);
    if (!renderer || !font)
        return 1;
    SDL_Surface* text = TTF_RenderUTF8_Blended(font, "WARM UP STAGES", SDL_Color{255, 255, 255, 255});
    SDL_Texture* texture = text ? SDL_CreateTextureFromSurface(renderer, text) : nullptr;
    if (!texture)
        return 1;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    const SDL_Rect at{(w - text->w) / 2, (h - text->h) / 2, text->w, text->h};
    SDL_RenderCopy(renderer, texture, nullptr, &at);
    SDL_RenderPresent(renderer);
    // Drawn: the moment the bench times the launch to, as the game logs its own.
    std::printf("drawn at steady clock %.6f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
    std::fflush(stdout);
    const int written = IMG_SavePNG(frame, argv[4]);
    SDL_DestroyTexture(texture);
    SDL_FreeSurface(text);
    TTF_CloseFont(font);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(frame);
    TTF_Quit();
    SDL_Quit();
    return written == 0 ? 0 : 1;
}
