// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Corpus.h"

#include <array>
#include <random>

namespace bench {

namespace {

// Every word begins with a letter from а to я, which the capitalising below depends on.
constexpr std::array<const char16_t*, 48> Words = {
    u"коллеги",      u"фреймворк",   u"устарел",     u"программисты", u"ассемблер",  u"профессии",
    u"знаю",         u"говорю",      u"согласен",    u"вопросе",      u"модераторы", u"закрепят",
    u"пост",         u"ветка",       u"аргумент",    u"мнение",       u"давно",      u"слежу",
    u"наконец",      u"высказаться", u"настоящие",   u"пишут",        u"только",     u"двадцать",
    u"лет",          u"просто",      u"разбирается", u"надеюсь",      u"компилятор", u"память",
    u"указатель",    u"скорость",    u"код",         u"ошибка",       u"всегда",     u"никогда",
    u"почему",       u"конечно",     u"однако",      u"впрочем",      u"теория",     u"практика",
    u"документация", u"сервер",      u"база",        u"данных",       u"интерфейс",  u"проект"};

// The period appears three times of seven, so it is picked three times as often as each other
// terminator.
constexpr std::array<const char16_t*, 7> Terminators = {u".", u".",   u".", u"!",
                                                        u"?", u"...", u"?!"};

// The decimal digit of a number from 0 to 9.
engine::Text Digit(int number)
{
    // Only numbers 0 to 9 give a digit; callers pass a remainder of 10.
    return engine::Text(1, static_cast<char16_t>(u'0' + number));
}

} // namespace

engine::Text RussianPost(std::size_t size)
{
    // Seeding with size is what makes the same size give the same text.
    std::mt19937 random(static_cast<unsigned>(size));
    engine::Text text;
    // The loop finishes the sentence under way, so the text can overshoot size by one sentence: at
    // most 8 words of up to 12 units, 7 separators of 2, a terminator of 3 and a break of 4, 117
    // units, within the 128 reserved.
    text.reserve(size + 128);
    int sentence = 0;
    while (text.size() < size) {
        const int words = 3 + static_cast<int>(random() % 6);
        for (int w = 0; w < words; ++w) {
            engine::Text word = Words[random() % Words.size()];
            if (w == 0) {
                word[0] = static_cast<char16_t>(word[0] - 0x20); // capital of а–я
            }
            text += word;
            if (w + 1 < words) {
                // A comma comes one time in seven; otherwise one time in forty a double space,
                // else one space, and the second draw is made only when the first fails.
                text += random() % 7 == 0 ? u", " : (random() % 40 == 0 ? u"  " : u" ");
            }
        }
        text += Terminators[random() % Terminators.size()];
        ++sentence;
        // Sentence 115 is a multiple of both 23 and 5 and gets the blank line, since 23 is tested
        // first.
        text += sentence % 23 == 0 ? u"\r\n\r\n" : (sentence % 5 == 0 ? u"\r\n" : u" ");
    }
    return text;
}

engine::Text Arguments(int count)
{
    engine::Text text;
    for (int i = 0; i < count; ++i) {
        // а to я are 32 consecutive code points, so the letter cycles through them; digits go
        // least significant first, so argument 123 ends "и это 321 раз.".
        text += u"Аргумент номер " + engine::Text(1, static_cast<char16_t>(u'а' + i % 32)) +
                (i % 5 == 0 ? u", ****, " : u" ") + u"и это " + Digit(i % 10) + Digit(i / 10 % 10) +
                Digit(i / 100 % 10) + u" раз.\r\n";
    }
    return text;
}

} // namespace bench
