// The scripts the benchmark reads aloud: ordinary prose with names and numbers, each with a
// few common phrases that recur ("at the end of the day", "thank you all") and a sentence that
// a reader may quote before it comes.

export const SCRIPTS = [
  {
    name: 'news',
    paragraphs: [
      'Good evening and welcome to the show. Tonight we will talk about the weather in the city and the news from the council. It has been a long week for everyone, and we have a lot to cover before the end of the hour.',
      'Last week the council met to discuss the new bridge over the river. Many people came to the meeting and asked questions about the cost, which has grown to 48 million pounds. The mayor, Helen Marsh, said the work would start in the spring and finish before the end of next year. At the end of the day, she said, the town needs a second crossing.',
      'Our reporter Martha Kelvara travelled to the mountains to see the first snow of the winter. She spoke to farmers who worry about their animals and to families who were happy to see their children playing outside again. One farmer, Tomas Brennan, told her that he had moved 300 sheep down to the valley in a single morning.',
      'In the north of the country the roads were closed for two days. The police asked drivers to stay at home unless their journey was really needed. Schools opened late on Tuesday, and most of the trains ran again by the evening. The rail company said that 17 services were cancelled and 42 more ran at least an hour late.',
      'Now for something different. A small theatre in the old town is putting on a play written by a local teacher. The story follows a young woman who finds a box of letters in her garden and sets out to learn who wrote them. The writer, Owen Paterson, has worked at the school for 25 years and says the idea came from his own grandmother.',
      'The hospital on Station Road will open a new children\'s ward in March. It has 24 beds and a garden on the roof, paid for by a fund that raised more than 2 million pounds in three years. Doctor Amara Osei, who leads the ward, thanked the families who gave their time and their money. We could not have done it without them, she said.',
      'In sport, the city team won their third game in a row on Saturday, beating the visitors by 3 goals to 1 in front of a crowd of 18,000. The captain, Lewis Dunmore, scored twice in the second half. The coach said the players had worked hard all season and deserved the win. At the end of the day, he said, it is the fans who keep us going.',
      'The weather for the weekend looks cold but bright. There will be frost on Saturday morning, with temperatures falling to minus 4 in the hills, and a light wind from the east. Sunday should be a little warmer, with some cloud in the afternoon and a chance of rain by the evening.',
      'In business news, the bakery chain Holloway and Sons will open 12 new shops across the region this year, creating about 150 jobs. The company was started in 1962 by two brothers with a single oven in a back street. Its chief executive, Grace Holloway, said the family still tastes every new loaf before it goes on sale, and that the shops will buy their flour from local mills.',
      'Before we go, a word about next week. We will be live from the harbour on Monday for the start of the winter festival, which runs for 10 days and brings more than 60 bands to the town. If you have a story you would like us to tell, you can write to us or call the newsroom.',
      'That is all we have time for tonight. Thank you all for watching, and we hope you will join us again tomorrow at the same time. Have a good night, and take care of each other.',
    ],
    // Said early, off the script: a quote of a sentence that comes later.
    quote: 'The coach said the players had worked hard all season and deserved the win.',
    adlib: 'And I have to say, before we go on, that this is something I really care about myself, because my own family lived through a winter like that one.',
  },
  {
    name: 'talk',
    paragraphs: [
      'Thank you all for coming this morning. My name is Priya Raman, and for the last 6 years I have worked on the water project in the valley towns. I want to tell you what we built, what went wrong, and what we would do differently if we started again tomorrow.',
      'When we began in 2019 there were 14 villages without clean water. Families walked for up to 2 hours each day to fetch it, and most of that work was done by women and girls. Our first plan was simple: dig new wells, fit hand pumps, and train one person in each village to keep them working.',
      'The first year went badly. Of the 30 pumps we fitted, 11 had stopped working by the winter. The parts were cheap, the roads were poor, and when a pump broke nobody could reach the spare parts in time. At the end of the day, a broken pump is worse than no pump at all, because people stop trusting you.',
      'So we changed the plan. We asked Daniel Okafor, an engineer who had grown up in the valley, to lead the repairs. He set up a small workshop in the market town and trained 9 young people to fix the pumps and to make some of the parts themselves. Within a year the share of working pumps rose from 63 percent to 91 percent.',
      'The second change was money. Each family now pays a small amount every month, about 50 cents, into a village fund. The fund pays for repairs and for the people who do them. It is not much, but it means the pumps belong to the village and not to us. When people own something, they look after it.',
      'The third change was the hardest. We stopped counting pumps and started counting days of water. A village with one pump that works every day is better off than a village with 3 pumps that work half the time. That one idea changed how our whole team thought about the job.',
      'There were surprises too. The school in Keralo village saw its attendance rise by a quarter in the first term, because the girls no longer spent the mornings carrying water. The clinic in the market town reported half as many cases of fever in the summer of 2022 as in the summer before.',
      'Not everything worked. Our plan to use solar pumps in the high villages failed, because the panels were stolen twice and the third set was broken by a storm. We still think solar is the future, but we were not ready, and the villages were not asked what they wanted.',
      'We also learned to listen to the weather. In the dry season of 2021 the water table fell by almost 4 metres, and 5 of the shallow wells ran dry for a month. Since then we drill deeper, to at least 40 metres, and we keep a record of the water level in every well each week, so that we can see trouble coming before the pumps go quiet.',
      'So what would we do differently? We would ask first and build second. We would train local people from the first day. We would count days of water, not pumps. And we would plan for things to break, because at the end of the day everything breaks.',
      'I want to finish by thanking the people of the valley, who taught us more than we taught them, and our partners at the Morrow Foundation, who stayed with us through the hard first year. Thank you all for listening, and I would be glad to take your questions.',
    ],
    quote: 'A village with one pump that works every day is better off than a village with 3 pumps that work half the time.',
    adlib: 'Let me just add something that is not in my notes here, because someone asked me about it over coffee this morning, and I think it really matters.',
  },
];
