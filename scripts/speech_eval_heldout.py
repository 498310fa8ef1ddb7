"""Material the rejection rule and the segmentation were never tuned on:
grammars, words and sentences that scripts/speech_eval.py only reports,
and the murmur it reports (the tuning murmur is in speech_eval.py).
Nothing here may be used to choose a threshold.
"""

# Two grammars: a six-command one and an eight-command one, with commands
# whose near neighbours and longer forms are among the words below.
GRAMMARS = {
    "house": [("FORWARD", "forward"), ("REWIND", "rewind"), ("RECORD", "record"), ("WARMER", "warmer"),
              ("COOLER", "cooler"), ("OPEN", "open the door")],
    "moves": [("LEFT", "turn left"), ("RIGHT", "turn right"), ("UP", "move up"), ("DOWN", "move down"),
              ("FASTER", "faster"), ("SLOWER", "slower"), ("STOP", "stop"), ("HOME", "go home")],
}

# 40 words: 20 near-misses and extensions of the commands above (a sound
# away, or the command with more after it), and 20 other words.
NEAR_WORDS = ["forwarded", "rewinding", "reminder", "recorder", "recording", "reward", "warming", "farmer",
              "cooling", "cooker", "opened", "lifted", "bright", "moving", "fastest", "plaster", "slowest",
              "lower", "start", "shop"]
OTHER_WORDS = ["pencil", "blanket", "carpet", "shoulder", "village", "castle", "button", "ladder", "pocket",
               "sandwich", "holiday", "crocodile", "butterfly", "calendar", "avocado", "saxophone", "vegetable",
               "mushroom", "candle", "pillow"]
WORDS = NEAR_WORDS + OTHER_WORDS

# 15 sentences of three or more words with no phrase of the grammars above.
SENTENCES = ["please pass the salt", "the train leaves at noon", "she reads a book every night",
             "put the kettle on", "our neighbours have a new dog", "it might rain this afternoon",
             "where did you park the car", "he plays the piano quite well", "the shop closes at six",
             "bring a coat with you", "that film was far too long", "we are out of milk",
             "my sister lives in the city", "could you spell that again", "the children are asleep"]

# The reported murmur: three voices reading three texts at once.
MURMUR_VOICES = ["en-us+m6", "en+f5", "en+croak"]
MURMUR_TEXTS = [
    "The old harbour town woke slowly under a grey sky. Fishing boats rocked against the stone wall while gulls "
    "argued over scraps on the quay. A baker pushed open his shutters and the smell of warm bread drifted down "
    "the narrow lane towards the market square, where traders were already stacking crates of apples, pears and "
    "cabbages beside buckets of cut flowers. By nine the square was full of voices, bicycles and dogs.",
    "To make a simple soup, chop two onions, a few carrots and a stick of celery, and soften them gently in a "
    "little oil for about ten minutes. Add a handful of lentils, a tin of tomatoes and a litre of stock, then "
    "let it simmer until the lentils are soft. Season with salt, pepper and a squeeze of lemon, and serve it "
    "with thick slices of bread. It keeps well for several days in a cold larder.",
    "The committee met on Thursday evening to discuss the plans for the new library. Several members raised "
    "concerns about the cost of the building and the loss of the small park beside it. After a long debate it "
    "was agreed that the architects should be asked for a second design, one that keeps the trees and adds a "
    "reading garden, and that the public should be consulted again before the summer.",
]
