#include "PlayFixture.h"
#include "TestPaths.h"
#include "engine/core/View.h"
#include "engine/scene/Label.h"
#include "support/TempDir.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

// The question text has to read at the sizes a phone shows it: a light face at 7 points once drew
// "each" as "cach" and "does" as "dces" at 960 x 640. An OCR engine reads every question of the
// first stage as the player sees it (the shipped database, the real fonts, the frame as drawn) and
// must give back the stored text exactly. One screenshot per question, then one ImageMagick and
// one tesseract run over all of them, so the check stays quick.
namespace
{
constexpr int kFirstStage = 1;

class QuestionTextOcrTest : public play_test::PlayTest
{
protected:
    QuestionTextOcrTest()
        : PlayTest({960, 640})
    {
    }

    // The question label's box on the frame, in pixels (x, y from the top left, width, height),
    // with a little margin of the card around the text.
    std::string cropOf(const engine::Node* label)
    {
        const engine::View& view = *engine::Director::getInstance()->getView();
        const engine::Size frame = view.getFrameSize();
        const engine::Size visible = view.getVisibleSize();
        const engine::Vec2 origin = view.getVisibleOrigin();
        const float scale = frame.width / visible.width;
        const engine::Rect box = label->getWorldBoundingBox();
        const float margin = 4.f;
        const int x = int(std::floor((box.getMinX() - origin.x - margin) * scale));
        const int y = int(std::floor((origin.y + visible.height - box.getMaxY() - margin) * scale));
        const int w = int(std::ceil((box.size.width + 2 * margin) * scale));
        const int h = int(std::ceil((box.size.height + 2 * margin) * scale));
        return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
               std::to_string(y);
    }

    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test::TempDir dir;
};

TEST_F(QuestionTextOcrTest, EveryQuestionOfTheFirstStageReadsBackExactly)
{
    ASSERT_EQ(std::system("command -v tesseract >/dev/null && command -v convert >/dev/null"), 0)
        << "tesseract-ocr and imagemagick come with scripts/install-deps";
    // The first stage as the game ships it.
    const std::string shipped = std::string(TARNCUP_TEST_ASSETS_DIR) + "/tarncupdb.db";
    const std::string stage = std::to_string(kFirstStage);
    ASSERT_TRUE(game.sql("attach database '" + shipped + "' as shipped; " +
                         "insert into quizzes select * from shipped.quizzes where id = " + stage + "; " +
                         "insert into questions select * from shipped.questions where quiz_id = " + stage +
                         " and retired = 0"));
    const auto count = game.sqlValue("select no_of_questions from quizzes where id = " + stage);
    ASSERT_TRUE(count.has_value());
    const int questions = std::stoi(*count);
    ASSERT_GT(questions, 0);

    open(kFirstStage);
    game.host().advance(2.0); // faded in
    std::vector<std::string> expected;
    std::string crops;
    for (int n = 0; n < questions; ++n)
    {
        auto* label = dynamic_cast<engine::Label*>(named("questionLabel"));
        ASSERT_NE(label, nullptr);
        ASSERT_EQ(text("questionNumberLabel"), "QUESTION " + std::to_string(n + 1));
        expected.push_back(label->getString());
        const std::string shot = dir.file("question-" + std::to_string(n) + ".png");
        ASSERT_TRUE(game.host().writePng(shot));
        // White between the questions, so each reads as a block of its own.
        crops +=
            " \\( '" + shot + "' -crop " + cropOf(label) + " +repage -bordercolor white -border 0x12 \\)";
        ASSERT_TRUE(game.host().tap(button(1)));
        game.host().advance(2.5); // the feedback, the right answer after a wrong one, the next question
    }

    // Three times the size, as OCR engines are made for print; the pixels read are the frame's.
    const std::string sheet = dir.file("questions.png");
    const std::string out = dir.file("read");
    ASSERT_EQ(
        std::system(("convert" + crops + " -append -colorspace Gray -resize 300% '" + sheet + "'").c_str()),
        0);
    // One thread: its OpenMP threads only fight each other (and the other tests) on a busy machine.
    ASSERT_EQ(std::system(("OMP_THREAD_LIMIT=1 tesseract '" + sheet + "' '" + out +
                           "' --psm 4 -l eng >/dev/null 2>&1")
                              .c_str()),
              0);
    std::vector<std::string> read;
    std::istringstream lines(readFile(out + ".txt"));
    std::string line, block;
    const auto flush = [&]
    {
        if (!block.empty())
            read.push_back(block);
        block.clear();
    };
    while (std::getline(lines, line))
    {
        // A question that wraps reads as two lines of one block; a blank line ends the block.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\f'))
            line.pop_back();
        if (line.empty())
            flush();
        else
            block += (block.empty() ? "" : " ") + line;
    }
    flush();
    EXPECT_EQ(read, expected) << "the sheet read is " << sheet;
}
} // namespace
